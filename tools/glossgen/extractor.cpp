#include "tools/glossgen/extractor.h"

#include <cctype>
#include <cstring>

namespace glossgen {

namespace {

const char* const languages[] = {"no", "sv", "de"};

bool has_c_suffix(const char* name) {
  std::size_t n = std::strlen(name);
  return n >= 2 && name[n - 2] == '.' && std::tolower(static_cast<unsigned char>(name[n - 1])) == 'c';
}

}  // namespace

extract_status extract_file(const char* name, std::FILE* out) {
  std::FILE* f = std::fopen(name, "r");
  if (!f) return extract_status::cannot_read;
  if (!has_c_suffix(name)) {
    std::fclose(f);
    return extract_status::not_c_file;
  }
  // Lines longer than the buffer come in several pieces; each piece counts
  // as a line of its own, and a mark split between two is not found.
  char piece[512];
  long line = 0;
  while (std::fgets(piece, sizeof piece, f)) {
    if (++line == 1) std::fprintf(out, "#\n# File %s\n#\n", name);
    const char* mark = std::strstr(piece, "_LANG(\"");
    if (!mark) continue;
    const char* start = mark + 6;
    const char* end = std::strstr(start + 1, "\")");
    if (!end) continue;
    std::fprintf(out, "# line %ld\n%.*s\n", line, static_cast<int>(end - start + 1), start);
    for (const char* lang : languages) std::fprintf(out, "%.2s:\n", lang);
    std::fputc('\n', out);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? extract_status::cannot_read : extract_status::ok;
}

}  // namespace glossgen
