// The ELF writers: i386 relocatable objects (System V ABI) with REL
// relocations, x86-64 ones (its psABI) with RELA relocations, and the
// position-independent-code references of both.
#pragma once

#include "output/formats.h"

out_format* elf_output_format();
out_format* elf64_output_format();
