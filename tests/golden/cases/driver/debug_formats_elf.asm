;; args: -f elf -y
;; stdout:
;;|
;;| valid debug formats for 'elf' output format are ('*' denotes default):
;;|   * null      Null debug format
;; stderr:
