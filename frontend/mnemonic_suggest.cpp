// Edit-distance search over the mnemonic list.  Only reached on lines that
// are already reported, or on labels alone on a line, so a plain scan of
// the few hundred names is cheap enough.
#include "frontend/mnemonic_suggest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "frontend/mnemonics.h"
#include "frontend/keywords.h"

namespace {

// Longest word compared: no mnemonic is near anything longer.
constexpr size_t WORD_MAX = 32;

const std::vector<std::string>& candidates() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v(mnemonic_names, mnemonic_names + MNEMONIC_PLAIN_COUNT);
    for (const char* family : {"j", "cmov", "set"})
      for (const char* cc : condition_names) v.push_back(std::string(family) + cc);
    return v;
  }();
  return names;
}

// The candidates by length, and as a set: a label alone on a line is
// checked on every pass, so that check must not walk the whole list.
struct candidate_index {
  std::vector<std::vector<const std::string*>> by_length;
  std::unordered_set<std::string> names;
};

const candidate_index& index() {
  static const candidate_index built = [] {
    candidate_index ix;
    for (const std::string& name : candidates()) {
      if (ix.by_length.size() <= name.size()) ix.by_length.resize(name.size() + 1);
      ix.by_length[name.size()].push_back(&name);
      ix.names.insert(name);
    }
    return ix;
  }();
  return built;
}

// Optimal string alignment distance, giving up (limit + 1) once every
// alignment costs more than limit.
size_t edit_distance(const std::string& a, const std::string& b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> before(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t row_min = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        cur[j] = std::min(cur[j], before[j - 2] + 1);
      row_min = std::min(row_min, cur[j]);
    }
    if (row_min > limit) return limit + 1;
    before.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

// The word in lower case; false when it is too long or holds other than
// letters and digits.
bool fold_word(const char* word, std::string* out) {
  size_t n = strlen(word);
  if (n == 0 || n > WORD_MAX) return false;
  out->clear();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    if (!isalnum(c)) return false;
    out->push_back(static_cast<char>(tolower(c)));
  }
  return true;
}

size_t common_prefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Of equally near names the one sharing the longest start with the word:
// a slip is likelier at the end (cmovzz is cmovz rather than cmovnz).
const char* nearest_within(const std::string& word, size_t limit) {
  const std::string* best = nullptr;
  size_t best_distance = limit + 1, best_prefix = 0;
  for (const std::string& name : candidates()) {
    size_t d = edit_distance(word, name, std::min(best_distance, limit));
    if (d > limit || d > best_distance) continue;
    size_t prefix = common_prefix(word, name);
    if (d < best_distance || prefix > best_prefix) {
      best_distance = d;
      best_prefix = prefix;
      best = &name;
    }
  }
  return best ? best->c_str() : nullptr;
}

// One slip of the fingers turns name into word: two neighbours swapped, a
// letter typed twice or extra, or one left out.  Stricter than one edit of
// any kind, since a label is no error: a letter typed wrong is only counted
// in words of six letters or more and not as the first letter (end, read,
// found and setup are words, not a mistyped and, resd, bound or setnp), and
// a missing first letter not at all (store is not xstore).
bool one_slip_from(const std::string& word, const std::string& name) {
  const size_t n = word.size(), m = name.size();
  size_t i = common_prefix(word, name);
  if (n == m) {
    if (i == n) return false;  // the same name is no slip
    if (i + 1 < n && word[i] == name[i + 1] && word[i + 1] == name[i] &&
        word.compare(i + 2, std::string::npos, name, i + 2, std::string::npos) == 0)
      return true;
    return n >= 6 && i > 0 &&
           word.compare(i + 1, std::string::npos, name, i + 1, std::string::npos) == 0;
  }
  if (n == m + 1)  // a letter too many
    return word.compare(i + 1, std::string::npos, name, i, std::string::npos) == 0;
  if (n + 1 == m)  // a letter left out
    return i > 0 && word.compare(i, std::string::npos, name, i + 1, std::string::npos) == 0;
  return false;
}

}  // namespace

const char* nearest_mnemonic(const char* word) {
  std::string w;
  if (!fold_word(word, &w)) return nullptr;
  return nearest_within(w, w.size() <= 3 ? 1 : 2);
}

const char* mnemonic_lookalike(const char* word) {
  std::string w;
  if (!fold_word(word, &w) || w.size() < 3 || !isalpha(static_cast<unsigned char>(w[0])))
    return nullptr;
  // loop1, nop2: numbered labels, named after what they do on purpose.
  if (isdigit(static_cast<unsigned char>(w.back()))) return nullptr;
  const candidate_index& ix = index();
  // `$sysexit': a mnemonic's own name made a label on purpose.
  if (ix.names.count(w)) return nullptr;
  const std::string* best = nullptr;
  for (size_t length = w.size() - 1; length <= w.size() + 1 && length < ix.by_length.size();
       ++length) {
    for (const std::string* name : ix.by_length[length])
      if (one_slip_from(w, *name) &&
          (!best || common_prefix(w, *name) > common_prefix(w, *best)))
        best = name;
  }
  if (best) return best->c_str();
  // A whole mnemonic with letters typed after it.
  for (size_t stray = 1; stray <= 2 && stray + 3 <= w.size(); ++stray) {
    if (!std::all_of(w.end() - stray, w.end(),
                     [](char c) { return isalpha(static_cast<unsigned char>(c)); }))
      continue;
    auto found = ix.names.find(w.substr(0, w.size() - stray));
    if (found != ix.names.end()) return found->c_str();
  }
  return nullptr;
}
