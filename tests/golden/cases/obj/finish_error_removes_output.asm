;; A group entry naming a segment that never appears (here the dotted form
;; of a segment stored as `text') is only found at the end, as the object
;; is produced; the run still fails and leaves no object file behind.
;; args: -f obj
;; exit: 1
;; no-output
;; stderr:
;;| vekt: error: group `bad' contains undefined segment `.text'
        section .text
        nop
        group bad .text
