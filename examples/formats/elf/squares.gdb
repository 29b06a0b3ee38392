# squares.gdb: gdb commands for the program built from squares.asm.
break square.inc:8
run
bt
print $edx
continue
print $edx
delete
finish
next
print total
print table
