/* greet.c: user-visible messages are marked with the _LANG macro.
 *   glossgen greet.c > greet.lng
 */
#include <stdio.h>
#define _LANG(text) text

void greet(int files)
{
    puts(_LANG("Hello, world"));
    printf(_LANG("%d files copied\n"), files);
    puts("not marked, not collected");
}
