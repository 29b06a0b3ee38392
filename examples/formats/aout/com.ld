/* com.ld: lay out an a.out object as a DOS .COM image at 100h. */
TARGET("a.out-i386")
OUTPUT_FORMAT(binary)
ENTRY(start)
SECTIONS
{
  . = 0x100;
  .text : { *(.text) }
  .data : { *(.data) }
  .bss  : { *(.bss) }
}
