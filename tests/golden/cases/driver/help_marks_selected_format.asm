;; The '*' of -hf follows -f; only the third character of the option counts.
;; args: -f elf -hfx
;; stdout:
;;| usage: vekt [-@ response file] [-o outfile] [-f format] [-l listfile]
;;|             [options...] [--] filename
;;|     or vekt -r   for version info (obsolete)
;;|     or vekt -v   for version info (preferred)
;;|
;;|     -t          Assemble in Lumivox TASM compatible mode
;;|     -g          Generate debug information in selected format.
;;|     -e          preprocess only (writes output to stdout by default)
;;|     -a          don't preprocess (assemble only)
;;|     -M          generate Makefile dependencies on stdout
;;|     -MD         write dependencies beside the object (<object>.d) too
;;|     -MF file    write the dependencies to file
;;|     -MT target  name the target of the rule (-MQ target: quoted for make)
;;|     -MP         add an empty rule for each include file
;;|
;;|     -E<file>    redirect error messages to file
;;|     -s          redirect error messages to stdout
;;|
;;|     -F format   select a debugging format
;;|
;;|     -I<path>    adds a pathname to the include file path
;;|     -O<digit>   optimize branch offsets (-O0 disables, default)
;;|     -P<file>    pre-includes a file
;;|     -D<macro>[=<value>] pre-defines a macro
;;|     -U<macro>   undefines a macro
;;|     -X<format>  specifies error reporting format (gnu or vc)
;;|     -w+foo      enables warnings about foo; -w-foo disables them
;;| where foo can be:
;;|     macro-params            macro calls with wrong no. of params (default off)
;;|     macro-selfref           cyclic macro self-references (default off)
;;|     orphan-labels           labels alone on lines without trailing `:' (default off)
;;|     number-overflow         numeric constants greater than 0xFFFFFFFF (default on)
;;|     gnu-elf-extensions      using 8- or 16-bit relocation in ELF, a GNU extension (default off)
;;|     label-like-mnemonic     labels alone on lines that look like misspelt instructions (default on)
;;|
;;| response files should contain command line parameters, one per line.
;;|
;;| valid output formats for -f are (`*' denotes default):
;;|     bin       flat-form binary files (e.g. DOS .COM, .SYS)
;;|     aout      Linux a.out object files
;;|     aoutb     NetBSD/FreeBSD a.out object files
;;|     coff      COFF (i386) object files (e.g. DJGPP for DOS)
;;|   * elf       ELF32 (i386) object files (e.g. Linux)
;;|     as86      Linux as86 (bin86 version 0.3) object files
;;|     obj       MS-DOS 16-bit/32-bit OMF object files
;;|     win32     Microsoft Win32 (i386) object files
;;|     klx       Kelux Object File Format v2.0
;;|     ieee      IEEE-695 (LADsoft variant) object file format
;;|     elf64     ELF64 (x86-64) object files (e.g. Linux)
;;|     win64     Microsoft Win64 (x86-64) object files
;; stderr:
