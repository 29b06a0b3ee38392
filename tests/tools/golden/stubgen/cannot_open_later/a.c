/* Puts a plain declaration ahead of the one marked _EXPORT. */
int x;
_EXPORT int f(void);
