;; obj offers borland first, and -f makes it current.
;; args: -f obj -y
;; stdout:
;;|
;;| valid debug formats for 'obj' output format are ('*' denotes default):
;;|   * borland   Borland Debug Records
;;|     null      Null debug format
;; stderr:
