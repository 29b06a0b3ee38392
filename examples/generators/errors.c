/* errors.c: uses the errno header and the message table that faultlist
 * writes for the networking library.
 *   faultlist -e > werrno.h
 *   faultlist -s > syserr.c
 *   gcc -D__DJGPP__ errors.c errlist.c -o errors
 *   ./errors
 */
#include <stdio.h>
#include "werrno.h"

extern char *SYS_ERRLIST[];

int main(void)
{
    printf("%d: %s\n", EWOULDBLOCK, SYS_ERRLIST[EWOULDBLOCK]);
    printf("%d: %s\n", ECONNREFUSED, SYS_ERRLIST[ECONNREFUSED]);
    printf("%d: %s\n", EDOM, SYS_ERRLIST[EDOM]);
    return 0;
}
