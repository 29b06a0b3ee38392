// The three C texts faultlist writes.
#ifndef FAULTLIST_GENERATOR_H
#define FAULTLIST_GENERATOR_H

#include <optional>
#include <string>

namespace faultlist {

enum class output_kind { errno_header, errlist_source, test_print };

// What the generator needs to know of the C library.
struct vendor_library {
  const char* macro;
  int version_major;
  int version_minor;
  int error_count;
  const char* (*message)(int errnum);
};

// The library the program is built for.
vendor_library built_in_vendor();

// The text up to its first line feed or carriage return.
std::string first_line(const char* text);
// The characters between the first "(" and the ")" after it.
std::optional<std::string> name_in_parens(const char* text);
// The message part of a table text: its first line cut before the first "("
// (and one blank before that); "System error <n>" when nothing is left.
std::string message_part(const char* text, int errnum);

// The whole text of the given kind.  `program` is the name the header
// credits.  Returns nothing when a built-in text has no name in parentheses.
std::optional<std::string> generate(output_kind kind, const char* program,
                                    const vendor_library& lib);

}  // namespace faultlist

#endif
