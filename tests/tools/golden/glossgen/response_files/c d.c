/* One _LANG string repeating a file name that contains a blank. */
_LANG("c d.c")
