/*
 * Holds the two constant tables from which errno names, numbers and messages are generated. The
 * first gives explicit numbers to the library's own names; its messages come from the library. The
 * second holds message and name in one string and no number, because its codes are numbered by
 * position after the library's own. The order of entries is therefore part of the data in both
 * tables.
 */
#include "tools/faultlist/error_tables.h"

namespace faultlist {

// Numbers run from 1 without gaps, so entry i holds i + 1, and each name must match the one in
// parentheses in the built-in library's message for that number. Code 0, "No Error", has no entry,
// hence 38 entries against an error count of 39.
const vendor_error vendor_errors[] = {
    {1, "EDOM"},       {2, "ERANGE"},        {3, "E2BIG"},    {4, "EACCES"},
    {5, "EAGAIN"},     {6, "EBADF"},         {7, "EBUSY"},    {8, "ECHILD"},
    {9, "EDEADLK"},    {10, "EEXIST"},       {11, "EFAULT"},  {12, "EFBIG"},
    {13, "EINTR"},     {14, "EINVAL"},       {15, "EIO"},     {16, "EISDIR"},
    {17, "EMFILE"},    {18, "EMLINK"},       {19, "ENAMETOOLONG"}, {20, "ENFILE"},
    {21, "ENODEV"},    {22, "ENOENT"},       {23, "ENOEXEC"}, {24, "ENOLCK"},
    {25, "ENOMEM"},    {26, "ENOSPC"},       {27, "ENOSYS"},  {28, "ENOTDIR"},
    {29, "ENOTEMPTY"}, {30, "ENOTTY"},       {31, "ENXIO"},   {32, "EPERM"},
    {33, "EPIPE"},     {34, "EROFS"},        {35, "ESPIPE"},  {36, "ESRCH"},
    {37, "EXDEV"},     {38, "ENMFILE"},
};
// Computed here, where the initializer fixes the array's length.
const std::size_t vendor_error_entries = sizeof vendor_errors / sizeof vendor_errors[0];

// The name is read from the first pair of parentheses, so the message before it must contain none.
// An entry inserted in the middle raises the number of each one after it: with an error count of
// 10, EWOULDBLOCK at index 0 is 10 and EOVERFLOW at index 57 is 67.
const char* const additional_errors[] = {
    "Operation would block (EWOULDBLOCK)",
    "Operation now in progress (EINPROGRESS)",
    "Operation already in progress (EALREADY)",
    "Socket operation on non-socket (ENOTSOCK)",
    "Destination address required (EDESTADDRREQ)",
    "Message too long (EMSGSIZE)",
    "Protocol wrong type for socket (EPROTOTYPE)",
    "Protocol option not available (ENOPROTOOPT)",
    "Protocol not supported (EPROTONOSUPPORT)",
    "Socket type not supported (ESOCKTNOSUPPORT)",
    "Operation not supported on socket (EOPNOTSUPP)",
    "Protocol family not supported (EPFNOSUPPORT)",
    "Address family not supported by protocol (EAFNOSUPPORT)",
    "Address already in use (EADDRINUSE)",
    "Can't assign requested address (EADDRNOTAVAIL)",
    "Network is down (ENETDOWN)",
    "Network is unreachable (ENETUNREACH)",
    "Network dropped connection on reset (ENETRESET)",
    "Software caused connection abort (ECONNABORTED)",
    "Connection reset by peer (ECONNRESET)",
    "No buffer space available (ENOBUFS)",
    "Socket is already connected (EISCONN)",
    "Socket is not connected (ENOTCONN)",
    "Can't send after socket shutdown (ESHUTDOWN)",
    "Connection timed out (ETIMEDOUT)",
    "Connection refused (ECONNREFUSED)",
    "Host is down (EHOSTDOWN)",
    "No route to host (EHOSTUNREACH)",
    "Stale NFS file handle (ESTALE)",
    "Too many levels of remote in path (EREMOTE)",
    "RPC struct is bad (EBADRPC)",
    "RPC version wrong (ERPCMISMATCH)",
    "RPC prog. not avail (EPROGUNAVAIL)",
    "RPC Program version wrong (EPROGMISMATCH)",
    "Bad procedure for program (EPROCUNAVAIL)",
    "Multibyte/wide character encoding error (EILSEQ)",
    "Invalid function number (EINVFNC)",
    "Path not found (ENOPATH)",
    "Memory area destroyed (ECONTR)",
    "Invalid memory block address (EINVMEM)",
    "Invalid environment (EINVENV)",
    "Invalid format (EINVFMT)",
    "Invalid access code (EINVACC)",
    "Invalid data (EINVDAT)",
    "Locking violation (EDEADLOCK)",
    "Attempt to remove current directory (ECURDIR)",
    "Not same device (ENOTSAM)",
    "Text file busy (ETXTBSY)",
    "Block device required (ENOTBLK)",
    "Structure needs cleaning (EUCLEAN)",
    "Too many references (ETOOMANYREFS)",
    "Too many levels of symbolic links (ELOOP)",
    "Too many processes (EPROCLIM)",
    "Too many users (EUSERS)",
    "Disc quota exceeded (EDQUOT)",
    "RVD related disk error (EVDBAD)",
    "Out of remote working directory stuctures (ENORMTWD)",
    "Value too large (EOVERFLOW)",
};
const std::size_t additional_error_entries =
    sizeof additional_errors / sizeof additional_errors[0];

// Stops the build when an entry is added or lost without this count being changed too.
static_assert(sizeof vendor_errors / sizeof vendor_errors[0] == 38);
// Also catches a missing comma in the list above: the compiler would join the two neighbouring
// strings into one entry, leaving 57 and shifting the later numbers down.
static_assert(sizeof additional_errors / sizeof additional_errors[0] == 58);

}  // namespace faultlist
