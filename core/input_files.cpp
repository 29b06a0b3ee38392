// Source texts read once per run, and the identities of every input.
#include "core/input_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/corelib.h"

// core/output_file.cpp: safe to call from a signal handler.
void output_files_remove_temporaries();

namespace {

struct file_id {
  dev_t dev;
  ino_t ino;
  bool operator==(const file_id& o) const { return dev == o.dev && ino == o.ino; }
};

struct file_id_hash {
  size_t operator()(const file_id& id) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 1000003u ^
                                           static_cast<unsigned long long>(id.dev));
  }
};

void text_free(source_text* text);

struct input_registry {
  std::unordered_map<file_id, std::string, file_id_hash> inputs;
  std::unordered_map<std::string, std::unique_ptr<source_text>> texts;
  // A run that stops after errors does not clean up its line source.
  ~input_registry() {
    for (auto& entry : texts) text_free(entry.second.get());
  }
};

input_registry& registry() {
  static input_registry r;
  return r;
}

constexpr size_t TEXT_BLOCK = size_t{1} << 16;

void text_close(source_text* text) {
  if (text->stream && text->own_stream) fclose(text->stream);
  text->stream = nullptr;
  text->complete = true;
}

void text_free(source_text* text) {
  text_close(text);
  if (text->mapped)
    munmap(const_cast<char*>(text->data), text->size);
  else
    mem_free(const_cast<char*>(text->data));
  text->data = nullptr;
  text->mapped = false;
}

// A mapped file cut short while the run reads it (another program
// rewriting it in place) makes the pages past its new end unreadable: the
// run stops with a message instead of dying of the signal.  vekt maps
// nothing else, so the signal always means this.
constexpr char TRUNCATED[] = "vekt: fatal: an input file was truncated while being read\n";

extern "C" void input_file_truncated(int) {
  output_files_remove_temporaries();
  ssize_t written = write(STDERR_FILENO, TRUNCATED, sizeof TRUNCATED - 1);
  (void)written;
  _exit(1);
}

void catch_truncation() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = input_file_truncated;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// Maps a regular file whole; false (nothing changed) where that is not
// possible, and the text is then read in blocks.  An empty file, or one
// whose size says nothing (as in /proc), is read.
bool text_map(source_text* text, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  auto size = static_cast<size_t>(st.st_size);
  if (static_cast<unsigned long long>(size) != static_cast<unsigned long long>(st.st_size))
    return false;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(text->stream), 0);
  if (map == MAP_FAILED) return false;
  catch_truncation();
  madvise(map, size, MADV_SEQUENTIAL);
  text->data = static_cast<const char*>(map);
  text->size = text->capacity = size;
  text->mapped = true;
  text_close(text);
  return true;
}

source_text* text_add(const char* name, FILE* stream, bool own) {
  auto text = std::make_unique<source_text>();
  text->stream = stream;
  text->own_stream = own;
  source_text* result = text.get();
  registry().texts[name] = std::move(text);
  return result;
}

}  // namespace

bool source_text_more(source_text* text) {
  if (text->complete) return false;
  char* data = const_cast<char*>(text->data);
  if (text->capacity - text->size < TEXT_BLOCK) {
    size_t capacity = text->capacity ? text->capacity * 2 : TEXT_BLOCK * 2;
    data = static_cast<char*>(mem_realloc(data, capacity));
    text->data = data;
    text->capacity = capacity;
  }
  size_t n = fread(data + text->size, 1, TEXT_BLOCK, text->stream);
  text->size += n;
  if (n == 0) text_close(text);
  return n > 0;
}

void source_text_release_passed(source_text* text, size_t pos) {
  if (!text->mapped) return;
  // A reader starting over (the next pass) releases from its place on.
  if (pos < text->released_below) text->released_below = 0;
  if (pos - text->released_below < SOURCE_RELEASE_STEP) return;
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t end = pos / page * page;
  madvise(const_cast<char*>(text->data) + text->released_below, end - text->released_below,
          MADV_DONTNEED);
  text->released_below = end;
}

source_text* source_text_open(const char* name, int* error) {
  auto& texts = registry().texts;
  auto found = texts.find(name);
  if (found != texts.end()) return found->second.get();

  bool is_stdin = strcmp(name, "-") == 0;
  FILE* stream = is_stdin ? stdin : fopen(name, "rb");
  if (!stream) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  bool known = fstat(fileno(stream), &st) == 0;
  if (known) {
    if (S_ISDIR(st.st_mode)) {
      if (!is_stdin) fclose(stream);
      *error = EISDIR;
      return nullptr;
    }
    input_file_note_stat(name, st);
  }
  source_text* text = text_add(name, stream, !is_stdin);
  // Standard input may stand anywhere in its file: it is read from there.
  if (known && !is_stdin && text_map(text, st)) return text;
  // A file that opens but cannot be read fails here, with its reason.
  errno = 0;
  if (!source_text_more(text) && ferror(stream) && errno != 0) {
    *error = errno;
    text_free(text);
    texts.erase(name);
    return nullptr;
  }
  return text;
}

source_text* source_text_adopt(const char* name, FILE* stream) {
  auto& texts = registry().texts;
  auto found = texts.find(name);
  if (found != texts.end()) {
    fclose(stream);
    return found->second.get();
  }
  source_text* text = text_add(name, stream, true);
  source_text_more(text);
  return text;
}

static unsigned long texts_generation = 0;

void source_texts_release() {
  for (auto& entry : registry().texts) text_free(entry.second.get());
  registry().texts.clear();
  ++texts_generation;
}

unsigned long source_texts_generation() { return texts_generation; }

// Only a regular file holds data that writing over it would destroy; a
// device or a pipe read as input may well be written to as well.
void input_file_note_stat(const char* name, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  registry().inputs.emplace(file_id{st.st_dev, st.st_ino}, name);
}

void input_file_note(const char* name, FILE* stream) {
  struct stat st;
  if (stream && fstat(fileno(stream), &st) == 0) input_file_note_stat(name, st);
}

const char* input_file_matching(const struct stat& st) {
  auto& inputs = registry().inputs;
  auto found = inputs.find(file_id{st.st_dev, st.st_ino});
  return found == inputs.end() ? nullptr : found->second.c_str();
}

void input_files_reset() {
  source_texts_release();
  registry().inputs.clear();
}
