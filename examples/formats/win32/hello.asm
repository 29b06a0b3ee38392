; hello.asm: a Windows console program that calls kernel32 directly.
;   vekt -f win32 hello.asm -o hello.obj
;   i686-w64-mingw32-ld hello.obj -lkernel32 -e start -o hello.exe
;   wine hello.exe

        global start
        ; stdcall names: _Name@bytes-of-arguments
        extern _GetStdHandle@4, _WriteFile@20, _ExitProcess@4

        section .text
start:  push dword -11          ; STD_OUTPUT_HANDLE
        call _GetStdHandle@4
        push dword 0            ; no OVERLAPPED
        push dword written
        push dword message_length
        push dword message
        push eax                ; the handle
        call _WriteFile@20
        push dword 0
        call _ExitProcess@4

        section .data
message db "Hello from a Win32 object!", 13, 10
message_length equ $ - message

        section .bss
written resd 1
