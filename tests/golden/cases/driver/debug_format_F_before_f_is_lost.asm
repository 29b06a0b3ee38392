;; -F before -f is lost: -f selects the first debug format of the new format.
;; args: -F null -f obj -y
;; stdout:
;;|
;;| valid debug formats for 'obj' output format are ('*' denotes default):
;;|   * borland   Borland Debug Records
;;|     null      Null debug format
;; stderr:
