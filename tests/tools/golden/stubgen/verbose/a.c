/* _EXPORT int in_comment(void) */
// _EXPORT int after_slashes(void)
_EXPORT(int) not_exported(void);
_EXPORT	 int   add (int a,	  int b)
{ return a + b; }

_EXPORT unsigned long
multi_line (void (*cb)(int (*inner)(void)), char *p)
{ }
int MY_EXPORT long inside_word(void);
_EXPORT int after(void);
