_EXPORT int f (int a,
             int b,
