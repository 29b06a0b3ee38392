// The standard macro set, the format lines and the command-line lines.
#include <gtest/gtest.h>

#include "harness.h"

using lines = std::vector<std::string>;

// The list is handed over as a bare pointer without a length, so the closing nullptr marks its
// end. Calling __VEKT_CDecl__ with f defines $_f as $f.
static const char* const elf_like[] = {"%define __SECT__ [section .text]", "%macro __VEKT_CDecl__ 1",
                                       "%define $_%1 $%1", "%endmacro", nullptr};
static const char* const bin_like[] = {"%define __SECT__ [section .text]", "%imacro org 1+.nolist",
                                       "[org %1]", "%endmacro", "%macro __VEKT_CDecl__ 1",
                                       "%endmacro", nullptr};

// The plain forms become bracketed directives. __SECT__ repeats the latest section line, and a
// comma list such as "extern a, b,c" is split into one directive per name.
TEST(StandardMacros, SectionsAndDeclarations) {
  pp_result r = preprocess(lines_of({"section .data", "__SECT__", "SEGMENT code align=16",
                                     "absolute 0x100", "bits 32", "use16", "use32", "cpu 386",
                                     "extern a, b,c", "global g", "common x 4, y 8"}));
  EXPECT_EQ(r.text(), lines_of({"[section .data]", "[section .data]", "[segment code align=16]",
                                "[absolute 0x100]", "[bits 32]", "[bits 16]", "[bits 32]",
                                "[cpu 386]", "[extern a]", "[extern b]", "[extern c]",
                                "[global g]", "[common x 4]", "[common y 8]"}));
  EXPECT_TRUE(r.messages.empty());
}

TEST(StandardMacros, Structures) {
  pp_result r = preprocess(lines_of({"section .data", "struc point", ".x: resw 1", "%$inside:",
                                     ".y: resw 1", "endstruc", "p: istruc point", "at .x, dw 1",
                                     "at .y, dw 2", "iend"}));
  EXPECT_EQ(r.text(), lines_of({"[section .data]", "[absolute 0]", "point:", ".x: resw 1",
                                "..@2.inside:", ".y: resw 1", "point_size:", "[section .data]",
                                "p: ", "..@5.strucstart:", "times .x-($-..@5.strucstart) db 0",
                                "dw 1", "times .y-($-..@5.strucstart) db 0", "dw 2",
                                "times point_size-($-..@5.strucstart) db 0"}));
  EXPECT_TRUE(r.messages.empty());
}

// The count ($$-$) & (n-1) is the distance to the next multiple of n: at offset 5 with n = 4 it is
// 3. The version id packs one part per byte, so 62h is 98 and 24h is 36.
TEST(StandardMacros, AlignDefaultsAndVersion) {
  pp_result r = preprocess(lines_of({"align 4", "align 16, db 0", "alignb 8", "__VEKT_VER__",
                                     "__VEKT_VERSION_ID__ __VEKT_MAJOR__ __VEKT_MINOR__"}));
  EXPECT_EQ(r.text(), lines_of({"times ($$-$) & ((4)-1) nop", "times ($$-$) & ((16)-1) db 0",
                                "times ($$-$) & ((8)-1) resb 1", "\"0.98.36\"",
                                "000622400h 0 98"}));
}

TEST(StandardMacros, FormatLinesComeAfterTheStandardOnes) {
  pp_options o;
  o.format_macros = elf_like;
  pp_result r = preprocess(lines_of({"__SECT__", "__VEKT_CDecl__ f", "$_f"}), o);
  EXPECT_EQ(r.text(), lines_of({"[section .text]", "$f"}));
  // Reuses the same options; the new list replaces the old one, and its empty __VEKT_CDecl__ makes
  // the call leave no output.
  o.format_macros = bin_like;
  r = preprocess(lines_of({"org 100h", "__VEKT_CDecl__ f"}), o);
  EXPECT_EQ(r.text(), lines_of({"[org 100h]"}));
}

TEST(StandardMacros, TasmWords) {
  pp_options o;
  o.tasm = 1;
  pp_result r = preprocess(lines_of({"IDEAL", "jumps x", "p386"}), o);
  EXPECT_EQ(r.text(), lines_of({" ", " x", " "}));
  r = preprocess("IDEAL\n");
  EXPECT_EQ(r.text(), "IDEAL\n");
}

// The first letter selects the action: D defines, U undefines, P includes a file ahead of the main
// source. Only the first = splits, so X is a=b. Order matters: UZ before DZ=late leaves Z defined,
// while UGONE after DGONE=1 removes GONE.
TEST(CommandLine, DefinesUndefinesAndIncludesInOrder) {
  pp_options o;
  o.files = {{"pre.inc", "%define FROM_P 1\n__LINE__ __FILE__\n"}};
  o.queue = {"DX=a=b", "DF(x)=[x]", "DY", "DGONE=1", "UGONE", "UZ", "DZ=late", "Ppre.inc",
             "D__OUTPUT_FORMAT__=bin"};
  pp_result r = preprocess(lines_of({"X F(1) Y, GONE Z FROM_P __OUTPUT_FORMAT__ __LINE__"}), o);
  EXPECT_EQ(r.text(), lines_of({"2 \"pre.inc\"", "a=b [1] , GONE late 1 bin 1"}));
  EXPECT_TRUE(r.messages.empty());
}

TEST(CommandLine, ErrorsCarryTheMainFilePositionBeforeItsFirstLine) {
  pp_options o;
  o.queue = {"D1=2", "Pmissing.inc"};
  pp_result r = preprocess("x\n", o);
  EXPECT_EQ(r.messages, (lines{"main.asm:0: error: `%define' expects a macro identifier",
                               "main.asm:0: fatal: unable to open include file `missing.inc'"}));
}

TEST(CommandLine, LinesAreReplayedEveryPass) {
  pp_options o;
  o.queue = {"DV=3"};
  o.passes = 3;
  pp_result r = preprocess(lines_of({"%ifdef V", "V", "%endif"}), o);
  EXPECT_EQ(r.text(), "3\n");
}
