/* main.c: calls the functions of average.asm. */
#include <stdio.h>

/* Passes average's results for six values and for a count of zero to report, then calls, read
   last. */
long average(const long *values, long count);
void report(const char *name, long value);
extern long calls;

int main(void)
{
    long values[] = {3, 5, 7, 11, 13, -4};

    report("average", average(values, 6));
    report("empty", average(values, 0));
    report("calls", calls);
    return 0;
}
