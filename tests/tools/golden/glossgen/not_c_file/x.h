/* A header with a _LANG string that names the header itself. */
h = _LANG("from x.h");
