;; An unreadable line file is an error; an unreadable word file is skipped.
;; args: -@ missing.rsp @missing-too.rsp -a -e {src} -o {out}
;; exit: 1
;; stderr:
;;| vekt: error: unable to open response file `missing.rsp'
;;| vekt: note: missing.rsp: No such file or directory
;;| type `vekt -h' for help
