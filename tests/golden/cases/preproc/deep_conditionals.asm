;; Ten thousand nested conditionals, opened and closed by repetitions.
;; args: -f bin {src} -o {out}
%rep 10000
%if 1
%endrep
db 1            ;= 01
%if 0
db 2
%endif
%rep 10000
%endif
%endrep
db 3            ;= 03
