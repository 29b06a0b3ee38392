// The DOS extender's C library: the program runs on the build host but
// describes the library of the target, so its table is reproduced here
// rather than taken from the host's own C library.
#include "tools/faultlist/vendor_libc.h"

namespace faultlist {

namespace {

const char* const messages[] = {
    "No Error",
    "Input to function out of range (EDOM)",
    "Output of function out of range (ERANGE)",
    "Argument list too long (E2BIG)",
    "Permission denied (EACCES)",
    "Resource temporarily unavailable (EAGAIN)",
    "Bad file descriptor (EBADF)",
    "Resource busy (EBUSY)",
    "No child processes (ECHILD)",
    "Resource deadlock avoided (EDEADLK)",
    "File exists (EEXIST)",
    "Bad address (EFAULT)",
    "File too large (EFBIG)",
    "Interrupted system call (EINTR)",
    "Invalid argument (EINVAL)",
    "Input or output error (EIO)",
    "Is a directory (EISDIR)",
    "Too many open files (EMFILE)",
    "Too many links (EMLINK)",
    "File name too long (ENAMETOOLONG)",
    "Too many open files in system (ENFILE)",
    "No such device (ENODEV)",
    "No such file or directory (ENOENT)",
    "Unable to execute file (ENOEXEC)",
    "No locks available (ENOLCK)",
    "Not enough memory (ENOMEM)",
    "No space left on drive (ENOSPC)",
    "Function not implemented (ENOSYS)",
    "Not a directory (ENOTDIR)",
    "Directory not empty (ENOTEMPTY)",
    "Inappropriate I/O control operation (ENOTTY)",
    "No such device or address (ENXIO)",
    "Operation not permitted (EPERM)",
    "Broken pipe (EPIPE)",
    "Read-only file system (EROFS)",
    "Invalid seek (ESPIPE)",
    "No such process (ESRCH)",
    "Improper link (EXDEV)",
    "No more files (ENMFILE)",
};

constexpr int message_count = static_cast<int>(sizeof messages / sizeof messages[0]);

}  // namespace

const char* vendor_macro() { return "__DJGPP__"; }
int vendor_version_major() { return 2; }
int vendor_version_minor() { return 3; }

int vendor_error_count() { return message_count; }

const char* vendor_error_message(int errnum) {
  // Only numbers of the table are asked for; anything else gets a plain
  // text instead of a read past its end.
  if (errnum < 0 || errnum >= message_count) return "Unknown error";
  return messages[errnum];
}

}  // namespace faultlist
