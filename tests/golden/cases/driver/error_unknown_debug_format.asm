;; borland belongs to obj only.
;; args: -f elf -F borland {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: unrecognized debug format `borland' for output format `elf'
;;| type `vekt -h' for help
