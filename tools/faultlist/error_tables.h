// The error codes faultlist knows by itself: the names of the C library's
// codes, and the networking library's additional codes with their messages.
#ifndef FAULTLIST_ERROR_TABLES_H
#define FAULTLIST_ERROR_TABLES_H

#include <cstddef>

namespace faultlist {

struct vendor_error {
  int number;
  const char* name;
};

extern const vendor_error vendor_errors[];
extern const std::size_t vendor_error_entries;

// Each text is "message (NAME)".  The first is numbered before the C
// library's codes are listed, the others after them.
extern const char* const additional_errors[];
extern const std::size_t additional_error_entries;

}  // namespace faultlist

#endif
