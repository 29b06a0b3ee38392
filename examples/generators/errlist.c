/* errlist.c: the message table of syserr.c.  Its entry 0 names
 * __syserr00, which the generated file leaves to its user. */
char __syserr00[] = "No error";
#include "syserr.c"
