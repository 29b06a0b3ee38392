; scale.asm: int scale(int x), returns x * factor.

        global scale
        common factor 4

        section .text
scale:  mov eax, [esp + 4]
        imul eax, [factor]
        ret
