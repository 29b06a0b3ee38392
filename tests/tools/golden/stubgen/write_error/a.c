/* Declares a single function marked _EXPORT, without a body. */
_EXPORT int f(void);
