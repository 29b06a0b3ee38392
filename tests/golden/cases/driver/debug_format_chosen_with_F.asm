;; -F moves the mark within the selected format's list.
;; args: -f ieee -F null -y
;; stdout:
;;|
;;| valid debug formats for 'ieee' output format are ('*' denotes default):
;;|     ladsoft   LADsoft Debug Records
;;|   * null      Null debug format
;; stderr:
