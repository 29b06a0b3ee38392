/* Its _LANG string is the file name, blank in the middle included. */
_LANG("sp ace.c")
