// The flat binary writer: DOS .COM and .SYS images, no header.
#pragma once

#include "output/formats.h"

out_format* bin_output_format();
