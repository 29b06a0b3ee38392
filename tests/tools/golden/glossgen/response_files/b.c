/* One _LANG string equal to the file name b.c. */
_LANG("b.c")
