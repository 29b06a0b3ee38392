_EXPORT int
crlf (int a,
 int b)
