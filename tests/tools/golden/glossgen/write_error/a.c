/* The smallest useful input: one _LANG call with a one-letter string. */
_LANG("x")
