/* constants.c: prints the data of constants.asm. */
#include <stdio.h>

/* Prints integer, text and floating-point data defined in assembly, one array per line. */
extern int numbers[], number_count;
extern char text[];
extern float floats[];
extern double doubles[];
extern long double extended[];

int main(void)
{
    /* The count is the symbol's address itself; reading number_count would access memory at that
       address. */
    int i, count = (int)(long)&number_count;   /* an EQU constant's value */
    for (i = 0; i < count; i++)
        printf("%d%c", numbers[i], i + 1 < count ? ' ' : '\n');
    printf("%s\n", text);
    printf("%g %g %g\n", floats[0], floats[1], floats[2]);
    printf("%g %g\n", doubles[0], doubles[1]);
    printf("%Lg %Lg\n", extended[0], extended[1]);
    return 0;
}
