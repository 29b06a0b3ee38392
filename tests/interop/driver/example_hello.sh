# The bundled example (README's quick start) assembles into the .COM
# program it describes; objdump decodes the code part.
. "$INTEROP_LIB_DIR/lib.sh"
require_tool objdump
enter_workdir

"$VEKT" -f bin "$VEKT_SOURCE_DIR/examples/hello.asm" -o hello.com
objdump -D -b binary -m i8086 --adjust-vma=0x100 --stop-address=0x10c \
  hello.com | grep -E '^ +[0-9a-f]+:' | cut -f3 | tr -s ' ' >code.txt
cat >expected.txt <<'END'
mov $0x10c,%dx
mov $0x9,%ah
int $0x21
mov $0x4c00,%ax
int $0x21
END
diff -u expected.txt code.txt || fail "hello.com code differs"
# The message follows the code: "Hello, world!" CR LF '$'.
tail -c 16 hello.com | od -An -c | tr -s ' ' >text.txt
grep -q 'H e l l o , w o r l d ! \\r \\n \$' text.txt ||
  fail "message bytes: $(cat text.txt)"
