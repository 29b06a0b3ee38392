;; args: -f bin
; "$$" written in a preprocessor expression is the start of the section,
; as in an instruction: the two "$" are joined before the directive reads
; them, so size checks such as ($-$$) work in %if and %assign.
        times 20 db 0           ;= 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
%if ($-$$) > 10
        db 1                    ;= 01
%else
        db 2
%endif
%assign used $-$$
        db used                 ;= 15
