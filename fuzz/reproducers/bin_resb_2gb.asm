resb 0x7fffffff
nop
