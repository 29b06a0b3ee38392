s = _LANG("upper-case name");
