times 100000 db 0x90
