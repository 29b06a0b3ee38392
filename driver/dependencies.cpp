// Make rules in gcc's layout, so that a makefile's `-include $(OBJS:.o=.d)'
// treats vekt's objects like the C compiler's.
#include "driver/dependencies.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "core/diagnostics.h"
#include "core/output_file.h"
#include "core/settings.h"

// Parses the -M options, collects the names of the files a run reads and writes them out as a make
// rule. Options and names gather in file-level state that dependencies_reset() clears.
// dependencies_write() joins targets and names through rule_writer into one string before it opens
// the destination, so a name passed to dependency_add() after that call is not in the rule.
dependency_options dependency_settings;
static std::vector<std::string> dependency_files;
// Same names as dependency_files, kept for the duplicate test; the vector alone holds the order.
static std::unordered_set<std::string> dependency_seen;

void dependencies_reset() {
  dependency_settings = dependency_options{};
  dependency_files.clear();
  dependency_seen.clear();
}

int process_make_option(const char* arg, const char* param) {
  const char* kind = arg + 2;
  if (!*kind) {
    settings.run_mode = RUN_DEPENDENCIES;
    return 0;
  }
  constexpr int CMDLINE_ERROR = SEV_ERROR | DIAG_NO_POSITION | DIAG_USAGE;
  report_fn report = diag_report();
  if (strcmp(kind, "D") == 0) {
    dependency_settings.with_object = 1;
  } else if (strcmp(kind, "P") == 0) {
    dependency_settings.phony_targets = 1;
  } else if ((kind[0] == 'F' || kind[0] == 'T' || kind[0] == 'Q')) {
    // The value may be attached or separate: "-MFx.d" gives x.d and returns 0, while "-MF x.d"
    // takes param and returns 1.
    const char* value = kind + 1;
    int consumed = 0;
    if (!*value) {
      if (!param || !*param) {
        report(CMDLINE_ERROR, "option `-M%c' requires an argument", kind[0]);
        return 0;
      }
      value = param;
      consumed = 1;
    }
    if (kind[0] == 'F')
      dependency_settings.file = value;
    else
      dependency_settings.targets.push_back(kind[0] == 'Q' ? make_quote(value) : value);
    dependency_settings.any_given = 1;
    return consumed;
  } else {
    report(CMDLINE_ERROR, "unrecognised option `%s'", arg);
    return 0;
  }
  dependency_settings.any_given = 1;
  return 0;
}

bool dependencies_wanted() {
  return dependency_settings.with_object ||
         (settings.run_mode == RUN_DEPENDENCIES && dependency_settings.any_given);
}

void dependency_add(const char* name) {
  // Names are compared as spelled, so a.inc and ./a.inc are two entries.
  if (dependency_seen.insert(name).second) dependency_files.push_back(name);
}

std::string make_quote(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    switch (*p) {
      case ' ':
      case '\t':
        // make reads 2N+1 backslashes before a blank as N and the blank.
        for (const char* q = p; q > name && q[-1] == '\\'; --q) out += '\\';
        // With one backslash before the blank, the loop adds a second and this line a third: N = 1
        // in 2N+1.
        out += '\\';
        break;
      case '$': out += '$'; break;
      case '#': out += '\\'; break;
      default: break;
    }
    out += *p;
  }
  return out;
}

// Words joined by blanks, breaking the line before a word that would end
// past the column (but never before the line's first word).
class rule_writer {
 public:
  explicit rule_writer(std::string& out) : out_(out) {}
  void word(const std::string& w) {
    if (column_) {
      // With column_ at 70, a five-letter word makes 75 and goes to a new line, which starts with
      // the blank added below.
      if (column_ + w.size() > COLUMN_MAX) {
        out_ += " \\\n";
        column_ = 0;
      }
      out_ += ' ';
      ++column_;
    }
    out_ += w;
    column_ += w.size();
  }
  void colon() {
    out_ += ':';
    ++column_;
  }

 private:
  static constexpr size_t COLUMN_MAX = 72;
  std::string& out_;
  size_t column_ = 0;
};

std::string dependency_file_name(const char* object_name) {
  if (!dependency_settings.file.empty()) return dependency_settings.file;
  if (!dependency_settings.with_object) return std::string();
  std::string name = object_name;
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: out.x/prog is not cut and becomes
  // out.x/prog.d, while out/prog.o becomes out/prog.d.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name + ".d";
}

void dependencies_write(const char* object_name) {
  std::string text;
  rule_writer rule(text);
  if (dependency_settings.targets.empty()) {
    rule.word(make_quote(object_name));
  } else {
    for (const std::string& t : dependency_settings.targets) rule.word(t);
  }
  rule.colon();
  for (const std::string& f : dependency_files) rule.word(make_quote(f.c_str()));
  text += '\n';
  if (dependency_settings.phony_targets)
    for (size_t i = 1; i < dependency_files.size(); ++i)
      text += make_quote(dependency_files[i].c_str()) + ":\n";

  std::string name = dependency_file_name(object_name);
  FILE* out = stdout;
  // Installed with the object when the run ends.
  static output_file rules;
  if (!name.empty()) {
    errno = 0;
    out = rules.open(name.c_str(), "w", "dependency");
    if (!out) {
      diag_attach_reason(name.c_str(), errno);
      diag_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to open dependency file `%s'",
                    name.c_str());
    }
  }
  errno = 0;
  bool written = fwrite(text.data(), 1, text.size(), out) == text.size() && fflush(out) == 0;
  // Saved now because closing the stream below can change errno.
  int reason = errno;
  // Closing the stream leaves rules on the list of open files, so output_files_finish() still
  // installs or drops it; standard output stays open for the rest of the run.
  if (out != stdout && !rules.close_stream()) written = false;
  if (!written) {
    // Must come before the report, which does not return for SEV_FATAL.
    if (out != stdout) rules.abandon(true);
    diag_attach_reason(name.empty() ? "standard output" : name.c_str(), reason);
    diag_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to write dependency file `%s'",
                  name.empty() ? "-" : name.c_str());
  }
}
