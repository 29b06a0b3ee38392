/* Assigns one _LANG string whose text says it comes from a. */
a = _LANG("from a");
