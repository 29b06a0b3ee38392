# A BITS 64 program as an ELF64 object, linked by GNU ld and run: RIP-relative
# data under DEFAULT REL (one with an immediate after the displacement), a
# 64-bit absolute address (mov r64, imm64 and dq), registers r8-r15, and the
# system-call convention.  Its output and exit status show that every field
# reached the right place.
. "$INTEROP_LIB_DIR/lib.sh"
require_tool ld
enter_workdir

cat > prog.asm <<'ASM'
        bits 64
        default rel
        global _start
        section .text
_start: mov dword [count], 3    ; displacement followed by an immediate
        mov r12, table          ; absolute 64-bit address
again:  mov eax, 1              ; write(1, msg, len)
        mov edi, 1
        mov rsi, [r12]
        mov edx, len
        syscall
        dec dword [count]
        jnz again
        mov r13, [r12+8]        ; 40
        movsxd r14, dword [delta]
        lea rdi, [r13+r14]      ; 40 + 2
        mov eax, 60             ; exit(rdi)
        syscall
        section .data
msg:    db "bits 64", 10
len     equ $ - msg
delta:  dd 2
count:  dd 0
table:  dq msg, 40
ASM

"$VEKT" -f elf64 prog.asm -o prog.o || fail "vekt failed"
ld -o prog prog.o || fail "ld failed"
set +e
out=$(./prog)
status=$?
set -e
[ "$status" = 42 ] || fail "exit status $status, expected 42"
[ "$out" = "$(printf 'bits 64\nbits 64\nbits 64')" ] || fail "output: $out"
echo "ok: linked and ran"
