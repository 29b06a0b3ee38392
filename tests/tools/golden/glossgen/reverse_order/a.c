#include "lang.h"
static const char *m1 = _LANG("Hello, world");
puts(_LANG("First") + _LANG("Second on the line"));
printf(_LANG("Path \\ and tab \t kept"));
msg = _LANG ("blank before the parenthesis");
msg = _lang("other case");
x = _LANG("a \") cut here");
y = _LANG("never closed
z = _LANG("");
