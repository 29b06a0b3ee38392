/* sum-main.c: calls sum_array from sum.asm. */
#include <stdio.h>

/* Prints what sum_array returns for six values, which add up to 115, and for a count of zero. */
int sum_array(const int *values, int count);

int main(void)
{
    static const int values[] = {1, 2, 3, 4, 5, 100};
    printf("sum = %d\n", sum_array(values, 6));
    printf("empty = %d\n", sum_array(values, 0));
    return 0;
}
