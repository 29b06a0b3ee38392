;; args: -f win64
;; env: SOURCE_DATE_EPOCH=1009015200
;; 64-bit code whose fields are relocated: each field holds the addend, and
;; a RIP-relative field followed by k bytes of its instruction takes
;; REL32_k (5 + k - 1), so the field does not count them itself.  A
;; RIP-relative reference within the section needs no relocation.
;; output-hex:
;;| 64 86 01 00 A0 59 24 3C AA 00 00 00 06 00 00 00 00 00 00 00
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 32 00 00 00 3C 00 00 00 6E 00 00 00 00 00 00 00 06 00 00 00 20 00 50 60
;;| C6 05 00 00 00 00 5A
;;| C7 05 08 00 00 00 78 56 34 12
;;| 48 8D 05 FC FF FF FF
;;| E8 00 00 00 00
;;| 48 B8 10 00 00 00 00 00 00 00
;;| 48 8D 0D F9 FF FF FF
;;| 00 00 00 00
;;| 02 00 00 00 05 00 00 00 05 00
;;| 09 00 00 00 05 00 00 00 08 00
;;| 14 00 00 00 05 00 00 00 04 00
;;| 19 00 00 00 05 00 00 00 04 00
;;| 1F 00 00 00 05 00 00 00 01 00
;;| 2E 00 00 00 05 00 00 00 03 00
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 01 00 00 00 03 01
;;| 32 00 00 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 65 78 74 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00
;;| 04 00 00 00
        bits 64
        default rel
        extern ext
        mov byte [ext], 5Ah             ; REL32_1, field 0
        mov dword [ext+8], 12345678h    ; REL32_4, field 8
        lea rax, [ext-4]                ; REL32, field -4
        call ext                        ; REL32, field 0
        mov rax, ext+10h                ; ADDR64, field 16
        lea rcx, [$]                    ; no relocation: -7 from the end
        dd ext wrt ..imagebase          ; ADDR32NB, field 0
