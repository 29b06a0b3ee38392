// The C library faultlist is built for: its name, its version and its error
// messages.  Everything that depends on that library lives behind these few
// functions, so that a build for another library replaces vendor_libc.cpp.
#ifndef FAULTLIST_VENDOR_LIBC_H
#define FAULTLIST_VENDOR_LIBC_H

namespace faultlist {

// The compiler's predefined macro that names the environment.
const char* vendor_macro();
int vendor_version_major();
int vendor_version_minor();

// The library's number of error messages (its sys_nerr).
int vendor_error_count();
// The library's message for `errnum` (its strerror).
const char* vendor_error_message(int errnum);

}  // namespace faultlist

#endif
