/*
 * Flattens arguments into a plain word list, putting the words of each readable @name file in its
 * place. One function loads a file whole, splits it and calls itself on the words; all levels
 * append to the same output vector, so the order is kept. A depth count passed down ends circular
 * references.
 */
#include "tools/glossgen/response_files.h"

#include <cstdio>

namespace glossgen {

namespace {

// Deep enough for any real use; a file that names itself stops here.
constexpr int max_depth = 16;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool read_file(const std::string& name, std::string& text) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool expand(const std::vector<std::string>& args, std::vector<std::string>& out, int depth,
            std::string& error_arg) {
  for (const std::string& arg : args) {
    std::string text;
    // The file is read before the depth is checked, so an unreadable @name stays an ordinary word
    // even at depth 16.
    if (arg.size() < 2 || arg[0] != '@' || !read_file(arg.substr(1), text)) {
      out.push_back(arg);
      continue;
    }
    if (depth >= max_depth) {
      error_arg = arg;
      return false;
    }
    if (!expand(split_words(text), out, depth + 1, error_arg)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    while (i < text.size() && !is_space(text[i])) {
      char c = text[i++];
      // Quotes may open inside a word: a"b c"d gives ab cd, and an empty pair gives an empty word.
      if (c == '"' || c == '\'') {
        while (i < text.size() && text[i] != c) word += text[i++];
        if (i < text.size()) ++i;  // the closing quote
      } else {
        word += c;
      }
    }
    words.push_back(word);
  }
  return words;
}

bool expand_response_files(const std::vector<std::string>& args, std::vector<std::string>& out,
                           std::string& error_arg) {
  out.clear();
  return expand(args, out, 0, error_arg);
}

}  // namespace glossgen
