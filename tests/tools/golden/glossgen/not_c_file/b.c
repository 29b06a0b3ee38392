/* Assigns one _LANG string whose text says it comes from b. */
b = _LANG("from b");
