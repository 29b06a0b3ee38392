;; An error found only while the object is written still fails the run
;; and leaves no object file behind.
;; args: -f obj
;; exit: 1
;; no-output
;; stderr:
;;| vekt: error: group `dgroup' contains undefined segment `nosuch'
segment data
        db 1
group dgroup data nosuch
