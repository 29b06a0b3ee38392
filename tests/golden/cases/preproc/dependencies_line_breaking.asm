;; -M lists every file the preprocessor opens, with the path it was found
;; under; when a name takes the running count above 62 the line is broken
;; with a space, a backslash and two spaces; -P files count too.
;; args: -M -o out.o -P pre.inc -I dir main.asm -D_={src}
;; stdout:
;;| out.o: main.asm pre.inc first_include_file.inc second_include_file.inc \
;;|    dir/third.inc a_fourth_include_file_with_a_long_name.inc x.inc x.inc
;; stderr:
;; file: main.asm
;;| %include 'first_include_file.inc'
;;| %include 'second_include_file.inc'
;;| %include 'third.inc'
;;| %include 'a_fourth_include_file_with_a_long_name.inc'
;;| %include 'x.inc'
;;| %include 'x.inc'
;; file: pre.inc
;; file: first_include_file.inc
;; file: second_include_file.inc
;; file: dir/third.inc
;; file: a_fourth_include_file_with_a_long_name.inc
;; file: x.inc
