/* use-counter.c: calls the shared library built from counter.asm. */
extern int counter_total;
int counter_step(int by);

int main(void)
{
    counter_step(5);
    counter_step(37);
    return counter_total == 42 ? 0 : 1;
}
