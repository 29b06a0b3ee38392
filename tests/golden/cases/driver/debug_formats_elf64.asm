;; args: -f elf64 -y
;; stdout:
;;|
;;| valid debug formats for 'elf64' output format are ('*' denotes default):
;;|   * dwarf     ELF DWARF debug information (DWARF 3)
;;|     stabs     ELF stabs debug format
;;|     null      Null debug format
;; stderr:
