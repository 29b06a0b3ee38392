/* Carries its own file name, z.c, as its one _LANG string. */
_LANG("z.c")
