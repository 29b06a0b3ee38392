#!/bin/bash
# The C texts of faultlist -e and -s compile for the 32-bit target, and a
# program built from them finds the right message for an error number.
set -u
prog=$1
command -v gcc >/dev/null || { echo "SKIP: gcc not found"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

"$prog" -e >werrno.h && "$prog" -s >errlist.c || { echo "faultlist failed"; exit 1; }
# The table's unused slots name the library's own string, which the
# generated file does not define.
printf 'char __syserr00[] = "No Error";\n' >syserr00.h

failed=0
compilers=(gcc)
command -v clang >/dev/null && compilers+=(clang)
for cc in "${compilers[@]}"; do
  for file in werrno.h errlist.c; do
    if ! "$cc" -m32 -fsyntax-only -std=c99 -pedantic -Wall -Wextra -Werror -D__DJGPP__=2 \
         -include syserr00.h -x c "$file"; then
      echo "$cc: $file does not compile"
      failed=1
    fi
  done
  # Outside the vendor's environment the header refuses to be used.
  if "$cc" -m32 -fsyntax-only -x c werrno.h 2>guard.err ||
     ! grep -q 'This file is only for use by "__DJGPP__"' guard.err; then
    echo "$cc: werrno.h compiles without __DJGPP__"
    failed=1
  fi
done

cat >main.c <<'C'
#include <stdio.h>
#include "werrno.h"
#include "syserr00.h"
#include "errlist.c"

int main(void) {
  static const int codes[] = {0, EDOM, EISDIR, ENMFILE, EWOULDBLOCK, EINPROGRESS, EADDRNOTAVAIL,
                              EOVERFLOW};
  for (unsigned i = 0; i < sizeof codes / sizeof codes[0]; i++)
    printf("%d %s\n", codes[i], SYS_ERRLIST[codes[i]]);
  printf("%s %u\n", ERRNO_VENDOR_VERSION, (unsigned)(sizeof SYS_ERRLIST / sizeof SYS_ERRLIST[0]));
  return 0;
}
C
cat >want <<'TXT'
0 No Error
1 Input to function out of range (EDOM)
16 Is a directory (EISDIR)
38 No more files (ENMFILE)
39 Operation would block (EWOULDBLOCK)
40 Operation now in progress (EINPROGRESS)
53 Can't assign requested address (EADDRNOTAVAIL)
96 Value too large (EOVERFLOW)
2.03 97
TXT
if gcc -std=c99 -Wall -Wextra -Werror -D__DJGPP__=2 -o lookup main.c; then
  ./lookup >got && diff -u want got || { echo "wrong messages"; failed=1; }
else
  echo "the lookup program does not build"
  failed=1
fi
exit $failed
