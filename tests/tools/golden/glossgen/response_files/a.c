/* Holds a single _LANG string, the file's own name. */
_LANG("a.c")
