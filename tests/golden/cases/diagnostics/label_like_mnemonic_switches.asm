;; The class is switched off with -w-label-like-mnemonic, leaving only
;; the warning of orphan-labels.
;; args: -w-label-like-mnemonic -w+orphan-labels -f bin {src} -o {out}
        lodsbb                   ;= ;! warning: label alone on a line without a colon might be in error
