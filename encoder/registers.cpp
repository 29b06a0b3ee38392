#include "encoder/templates.h"

// Register numbers follow the byte order of the names: ah al ax bh bl bp bx
// ch cl cr0-7 cs cx dh di dl dr0-7 ds dx eax ebp ebx ecx edi edx es esi esp
// fs gs mm0-7 segr6 segr7 si sp ss st0-7 tr0-7 xmm0-7.
const uint8_t register_encoding[81] = {
    0,                       // no register
    4, 0, 0, 7, 3, 5, 3,     // ah al ax bh bl bp bx
    5, 1,                    // ch cl
    0, 1, 2, 3, 4, 5, 6, 7,  // cr0-cr7
    1, 1, 6, 7, 2,           // cs cx dh di dl
    0, 1, 2, 3, 4, 5, 6, 7,  // dr0-dr7
    3, 2,                    // ds dx
    0, 5, 3, 1, 7, 2,        // eax ebp ebx ecx edi edx
    0, 6, 4, 4, 5,           // es esi esp fs gs
    0, 1, 2, 3, 4, 5, 6, 7,  // mm0-mm7
    6, 7, 6, 4, 2,           // segr6 segr7 si sp ss
    0, 1, 2, 3, 4, 5, 6, 7,  // st0-st7
    0, 1, 2, 3, 4, 5, 6, 7,  // tr0-tr7
    0, 1, 2, 3, 4, 5, 6, 7,  // xmm0-xmm7
};

#define X8(w) w, w, w, w, w, w, w, w

const operand_type register_class_word[81] = {
    0,
    OT_R8, OT_REG_AL, OT_REG_AX, OT_R8, OT_R8, OT_R16, OT_R16,      // ah al ax bh bl bp bx
    OT_R8, OT_REG_CL,                                               // ch cl
    X8(OT_REG_CREG),                                                // cr0-cr7
    OT_REG_CS, OT_REG_CX, OT_R8, OT_R16, OT_REG_DL,                 // cs cx dh di dl
    X8(OT_REG_DREG),                                                // dr0-dr7
    OT_REG_DESS, OT_REG_DX,                                         // ds dx
    OT_REG_EAX, OT_R32, OT_R32, OT_REG_ECX, OT_R32, OT_REG_EDX,     // eax ebp ebx ecx edi edx
    OT_REG_DESS, OT_R32, OT_R32, OT_REG_FSGS, OT_REG_FSGS,          // es esi esp fs gs
    X8(OT_MMXREG),                                                  // mm0-mm7
    OT_REG_SEG67, OT_REG_SEG67, OT_R16, OT_R16, OT_REG_DESS,        // segr6 segr7 si sp ss
    OT_FPU0, OT_FPUREG, OT_FPUREG, OT_FPUREG,                       // st0-st3
    OT_FPUREG, OT_FPUREG, OT_FPUREG, OT_FPUREG,                     // st4-st7
    X8(OT_REG_TREG),                                                // tr0-tr7
    X8(OT_XMMREG),                                                  // xmm0-xmm7
};
