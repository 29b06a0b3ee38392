// Decodes the expected bytes of the encoding case table with GNU objdump and
// compares the text with each case's "decoded" column: an independent check
// that the expected bytes are the instruction the source names.
// Exit 77 (skipped) when objdump is not installed.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "encoding_cases.h"

static std::vector<unsigned char> parse_hex(const char* text) {
  std::vector<unsigned char> out;
  const char* p = text;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    char* end = nullptr;
    const unsigned long byte = strtoul(p, &end, 16);
    p = end;
    unsigned long repeat = 1;
    if (*p == '*') repeat = strtoul(p + 1, const_cast<char**>(&p), 10);
    out.insert(out.end(), repeat, static_cast<unsigned char>(byte));
  }
  return out;
}

static std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c != '\n') {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Instruction lines of "objdump -D": address, bytes and text separated by
// tabs; lines that only continue the bytes of a long instruction have no
// text column.
static std::string decode(const std::vector<unsigned char>& bytes, bool bits32,
                          const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  const std::string command = std::string("objdump -D -b binary -m ") +
                              (bits32 ? "i386" : "i8086") + " -M intel " + path +
                              " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string result;
  char line[512];
  bool in_body = false;
  while (fgets(line, sizeof line, pipe)) {
    std::string s = line;
    if (s.find("<.data>:") != std::string::npos) {
      in_body = true;
      continue;
    }
    if (!in_body) continue;
    const size_t first = s.find('\t');
    if (first == std::string::npos) continue;
    const size_t second = s.find('\t', first + 1);
    if (second == std::string::npos) continue;
    if (!result.empty()) result += "; ";
    result += squeeze(s.substr(second + 1));
  }
  pclose(pipe);
  return result;
}

int main() {
  if (system("objdump --version > /dev/null 2>&1") != 0) {
    puts("SKIP: objdump not found");
    return 77;
  }
  const char* dir = getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vekt_objdump_" +
                           std::to_string(getpid()) + ".bin";
  int checked = 0, failed = 0;
  for (const encoding_case& c : encoding_cases) {
    if (!c.decoded) continue;
    const bool bits32 = std::string(c.source).find("[bits 32]") != std::string::npos;
    const std::string got = decode(parse_hex(c.bytes), bits32, path);
    checked++;
    if (got != c.decoded) {
      failed++;
      printf("FAIL: \"%s\": bytes %s decode as \"%s\", expected \"%s\"\n", c.source,
             c.bytes, got.c_str(), c.decoded);
    }
  }
  remove(path.c_str());
  printf("%d cases decoded, %d mismatches\n", checked, failed);
  return failed ? 1 : 0;
}
