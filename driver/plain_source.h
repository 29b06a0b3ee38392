// The line source of -a: the file's lines as they are, with "%line"
// markers obeyed and removed.
#pragma once

#include "core/line_source.h"

line_source* plain_source();
