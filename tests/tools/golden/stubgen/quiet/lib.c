/* A library with exported functions.  _EXPORT int not_this(void); */
#include <stdio.h>

_EXPORT int add (int a, int b)
{
  return a + b;
}

// _EXPORT int hidden(void) is only a remark
_EXPORT void set_handler (void (*handler)(int signo), int flags)
{
}

static const char *s = "_EXPORT( is no declaration";
