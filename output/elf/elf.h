// The ELF32 writer: i386 relocatable objects (System V ABI) with REL
// relocations and the position-independent-code references.
#pragma once

#include "output/formats.h"

out_format* elf_output_format();
