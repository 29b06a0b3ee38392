// Pulls the strings marked _LANG("...") out of one C file.
#ifndef GLOSSGEN_EXTRACTOR_H
#define GLOSSGEN_EXTRACTOR_H

#include <cstdio>

namespace glossgen {

enum class extract_status { ok, cannot_read, not_c_file };

// Writes the template blocks of file `name` to `out`.
extract_status extract_file(const char* name, std::FILE* out);

}  // namespace glossgen

#endif
