// The a.out writers: Linux a.out (OMAGIC, i386) and the NetBSD/FreeBSD
// variant with position-independent-code relocations.  One implementation;
// the two records differ only in their names and the BSD switch.
#pragma once

#include "output/formats.h"

out_format* aout_output_format();
out_format* aoutb_output_format();
