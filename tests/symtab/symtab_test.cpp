// The symbol table through its operations: stored names of local and
// special labels, the base-label rule across passes, GLOBAL/EXTERN/COMMON,
// the announcement rules by pass stage, and the redefinition messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/passes.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "core/name_index.h"
#include "frontend/symtab.h"
#include "tests/symtab/recording_format.h"

using strings = std::vector<std::string>;

class SymtabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset();
    reports.clear();
    ofmt.clear();
    pass_stage = 1;
    offsets_changed = 0;
    symtab_open();
  }
  void TearDown() override {
    symtab_close();
    settings_reset();
    pass_stage = 1;
  }

  void label(const char* name, int32_t offset, int32_t segment = 0) {
    symbol_define(name, segment, offset, nullptr, 1, 0, &ofmt, record_report);
  }
  void relabel(const char* name, int32_t offset, int32_t segment = 0) {
    symbol_update(name, segment, offset, nullptr, 1, 0, &ofmt, record_report);
  }
  void equ(const char* name, int32_t value) {
    symbol_define(name, NO_SEG, value, nullptr, 0, 0, &ofmt, record_report);
  }
  // "seg:off", or "undefined".
  static std::string value_of(const char* name) {
    int32_t segment = 99, offset = 99;
    if (!symbol_value(name, &segment, &offset)) return "undefined";
    return std::to_string(segment) + ":" + std::to_string(offset);
  }

  recording_format ofmt;
};

TEST_F(SymtabTest, LocalLabelsAttachToTheLastBaseLabel) {
  label("foo", 1);
  label(".x", 2);
  label("bar", 3);
  label(".x", 4);
  EXPECT_EQ(value_of(".x"), "0:4");  // resolves under bar now
  EXPECT_EQ(value_of("foo.x"), "0:2");
  EXPECT_EQ(value_of("bar.x"), "0:4");
  EXPECT_EQ(dumps(ofmt.symbols),
            (strings{"foo 0 1 0 -", "foo.x 0 2 0 -", "bar 0 3 0 -",
                     "bar.x 0 4 0 -"}));
  // The debug format sees the names as written.
  EXPECT_EQ(dumps(ofmt.debug().symbols),
            (strings{"foo 0 1 0 -", ".x 0 2 0 -", "bar 0 3 0 -",
                     ".x 0 4 0 -"}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(SymtabTest, SpecialNamesAndEquDoNotBecomeBase) {
  label("foo", 1);
  label("..start", 2);
  equ("limit", 100);
  label(".x", 3);
  EXPECT_EQ(value_of("..start"), "0:2");
  EXPECT_EQ(value_of("foo..start"), "undefined");
  EXPECT_EQ(value_of("foo.x"), "0:3");
  EXPECT_EQ(value_of("limit"), "-1:100");
  EXPECT_EQ(value_of("limit.x"), "undefined");
}

TEST_F(SymtabTest, AtNamesAreLocalOnlyInTasmMode) {
  label("foo", 1);
  label("@x", 2);  // ordinary name: becomes the base
  label(".y", 3);
  EXPECT_EQ(value_of("@x"), "0:2");
  EXPECT_EQ(value_of("@x.y"), "0:3");

  symtab_close();
  symtab_open();
  settings.tasm_mode = 1;
  label("foo", 1);
  label("@x", 2);
  label("@.y", 3);  // special: stands alone
  label(".z", 4);
  EXPECT_EQ(value_of("foo@x"), "0:2");
  EXPECT_EQ(value_of("@.y"), "0:3");
  EXPECT_EQ(value_of("foo.z"), "0:4");
}

TEST_F(SymtabTest, LocalLabelBeforeAnyBaseIsAnErrorButDefined) {
  label(".x", 5);
  EXPECT_EQ(reports, (strings{"1:attempt to define a local label before any "
                              "non-local labels"}));
  EXPECT_EQ(value_of(".x"), "0:5");
  EXPECT_EQ(dumps(ofmt.symbols), (strings{".x 0 5 0 -"}));
}

TEST_F(SymtabTest, RedefinitionKeepsTheFirstAndAnnouncesNothing) {
  label("foo", 1);
  label("foo", 2);
  equ("foo", 3);
  symbol_define_common("foo", 8, 4, nullptr, &ofmt, record_report);
  EXPECT_EQ(reports, (strings{"1:symbol `foo' redefined",
                              "1:symbol `foo' redefined",
                              "1:symbol `foo' redefined"}));
  EXPECT_EQ(value_of("foo"), "0:1");
  EXPECT_EQ(dumps(ofmt.symbols), (strings{"foo 0 1 0 -"}));

  // A later pass follows the offset without any message.
  reports.clear();
  pass_stage = 2;
  relabel("foo", 1);
  relabel("foo", 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SymtabTest, UpdateMovesTheOffsetAndFlagsTheChange) {
  label("start", 0, 2);
  label("end", 10, 2);
  EXPECT_EQ(offsets_changed, 0);  // defining is not moving

  pass_stage = 0;
  ofmt.clear();
  relabel("start", 0, 2);
  EXPECT_EQ(offsets_changed, 0);
  relabel("end", 6, 2);
  EXPECT_EQ(offsets_changed, 1);
  EXPECT_EQ(value_of("end"), "2:6");
  EXPECT_TRUE(ofmt.symbols.empty());  // no announcement in stage 0

  // The next pass finds everything in place.
  offsets_changed = 0;
  pass_stage = 1;
  relabel("start", 0, 2);
  relabel("end", 6, 2);
  EXPECT_EQ(offsets_changed, 0);
  EXPECT_EQ(dumps(ofmt.symbols), (strings{"start 2 0 0 -", "end 2 6 0 -"}));

  // The segment is fixed by the first definition.
  pass_stage = 2;
  relabel("end", 6, 4);
  EXPECT_EQ(value_of("end"), "2:6");
  EXPECT_EQ(ofmt.symbols.size(), 2u);  // the final pass announces nothing
  EXPECT_TRUE(reports.empty());
}

TEST_F(SymtabTest, LaterPassesReestablishTheBaseFromLabelsOnly) {
  label("foo", 1);
  label(".x", 2);
  equ("bar", 3);  // an EQU in between must not capture .y
  label(".y", 4);
  label("baz", 5);
  label(".x", 6);

  pass_stage = 2;
  relabel("foo", 1);
  relabel(".x", 12);
  symbol_update("bar", NO_SEG, 3, nullptr, 0, 0, &ofmt, record_report);
  relabel(".y", 14);
  relabel("baz", 5);
  relabel(".x", 16);
  EXPECT_EQ(value_of("foo.x"), "0:12");
  EXPECT_EQ(value_of("foo.y"), "0:14");
  EXPECT_EQ(value_of("baz.x"), "0:16");
  EXPECT_EQ(value_of("bar.y"), "undefined");
  EXPECT_TRUE(reports.empty());
}

TEST_F(SymtabTest, GlobalBeforeDefinitionExportsWithPrefixAndSuffix) {
  strcpy(settings.global_prefix, "_");
  strcpy(settings.global_suffix, "@4");
  symbol_mark_global("foo", "function", record_report);
  EXPECT_EQ(value_of("foo"), "undefined");  // declared, not defined
  label("foo", 7);
  label("bar", 8);
  symbol_mark_global("bar", nullptr, record_report);  // too late: no effect
  EXPECT_EQ(dumps(ofmt.symbols),
            (strings{"_foo@4 0 7 1 function", "bar 0 8 0 -"}));
  EXPECT_EQ(dumps(ofmt.debug().symbols),
            (strings{"foo 0 7 1 function", "bar 0 8 0 -"}));
  EXPECT_TRUE(reports.empty());

  // A special text given with the definition wins over the stored one.
  symbol_mark_global("baz", "data", record_report);
  symbol_define("baz", 0, 9, "object", 1, 0, &ofmt, record_report);
  EXPECT_EQ(ofmt.symbols.back().dump(), "_baz@4 0 9 1 object");
}

TEST_F(SymtabTest, GlobalOfALocalNameIsRefused) {
  label("foo", 1);
  symbol_mark_global(".x", nullptr, record_report);
  EXPECT_EQ(reports,
            (strings{"1:attempt to declare local symbol `.x' as global"}));
  label(".x", 2);
  EXPECT_EQ(ofmt.symbols.back().dump(), "foo.x 0 2 0 -");
  // A special name is not local.
  reports.clear();
  symbol_mark_global("..gotpc", nullptr, record_report);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SymtabTest, ExternIsGlobalAndExternal) {
  // What the EXTERN directive does.
  symbol_mark_global("printf", nullptr, record_report);
  symbol_define("printf", 6, 0, nullptr, 0, 1, &ofmt, record_report);
  EXPECT_EQ(symbol_is_external("printf"), 1);
  EXPECT_EQ(symbol_is_external("other"), 0);
  EXPECT_EQ(value_of("printf"), "6:0");
  EXPECT_EQ(dumps(ofmt.symbols), (strings{"printf 6 0 1 -"}));

  // External without a GLOBAL declaration: recorded, never announced.
  ofmt.clear();
  symbol_define("hidden", 8, 0, nullptr, 0, 1, &ofmt, record_report);
  EXPECT_EQ(symbol_is_external("hidden"), 1);
  EXPECT_TRUE(ofmt.symbols.empty());
  EXPECT_TRUE(ofmt.debug().symbols.empty());
}

TEST_F(SymtabTest, CommonIsAlwaysAnnouncedAndBecomesBase) {
  pass_stage = 0;
  symbol_define_common("buf", 4, 256, "near", &ofmt, record_report);
  label(".x", 9);
  EXPECT_EQ(value_of("buf"), "4:0");
  EXPECT_EQ(value_of("buf.x"), "0:9");
  EXPECT_EQ(dumps(ofmt.symbols), (strings{"buf 4 256 2 near"}));
  EXPECT_EQ(dumps(ofmt.debug().symbols), (strings{"buf 4 256 2 near"}));

  symbol_define_common(".c", 6, 8, nullptr, &ofmt, record_report);
  EXPECT_EQ(reports,
            (strings{"1:attempt to define a local label as a common variable"}));
  EXPECT_EQ(ofmt.symbols.back().dump(), "buf.c 6 8 2 -");
}

TEST_F(SymtabTest, OutsideStageOneOnlySegmentBasesAreAnnounced) {
  for (int stage : {0, 2}) {
    SCOPED_TRACE(stage);
    symtab_close();
    symtab_open();
    ofmt.clear();
    pass_stage = stage;
    label("code", 4, 2);
    equ("limit", 10);           // NO_SEG counts as odd, as formats rely on
    symbol_define("text_base", 3, 0, nullptr, 0, 0, &ofmt, record_report);
    symbol_define("lbl_odd", 5, 0, nullptr, 1, 0, &ofmt, record_report);
    symbol_define("ext", 7, 0, nullptr, 0, 1, &ofmt, record_report);
    symbol_define("even", 2, 0, nullptr, 0, 0, &ofmt, record_report);
    EXPECT_EQ(dumps(ofmt.symbols),
              (strings{"limit -1 10 0 -", "text_base 3 0 0 -"}));
  }
}

TEST_F(SymtabTest, LookupsNeverCreateAndAnswerNoWhenClosed) {
  EXPECT_EQ(value_of("ghost"), "undefined");
  symbol_mark_global("ghost", nullptr, record_report);
  EXPECT_EQ(value_of("ghost"), "undefined");  // pending entry
  label("real", 3);
  symtab_close();
  EXPECT_EQ(value_of("real"), "undefined");
  EXPECT_EQ(symbol_is_external("real"), 0);
  symtab_open();
  EXPECT_EQ(value_of("real"), "undefined");  // a fresh table
}

TEST_F(SymtabTest, OverlongNamesAreRefusedCleanly) {
  std::string huge(100000, 'a');
  label(huge.c_str(), 1);
  EXPECT_EQ(reports, (strings{"1:symbol name longer than 4095 characters"}));
  EXPECT_EQ(value_of(huge.c_str()), "undefined");
  EXPECT_TRUE(ofmt.symbols.empty());

  // A local label whose prefix makes the stored name too long.
  std::string base(4000, 'b');
  std::string local = "." + std::string(200, 'c');
  label(base.c_str(), 2);
  reports.clear();
  label(local.c_str(), 3);
  EXPECT_EQ(reports, (strings{"1:symbol name longer than 4095 characters"}));

  // The longest storable name works, in a block of its own.
  std::string longest(SYMBOL_NAME_MAX, 'd');
  reports.clear();
  label(longest.c_str(), 4);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(value_of(longest.c_str()), "0:4");
}

// Formats keep the name pointers they are given until symtab_close, however
// many names follow.
TEST_F(SymtabTest, ManyNamesStayFindableAndAnnouncedNamesStayValid) {
  strcpy(settings.global_prefix, "_");
  symbol_mark_global("g0", nullptr, record_report);
  label("g0", 0);
  const int count = 50000;
  for (int i = 1; i < count; i++) {
    std::string name = "n" + std::to_string(i);
    label(name.c_str(), i);
    label(".l", i + 1);
  }
  for (int i = 1; i < count; i += 997) {
    std::string name = "n" + std::to_string(i);
    EXPECT_EQ(value_of(name.c_str()), "0:" + std::to_string(i));
    EXPECT_EQ(value_of((name + ".l").c_str()), "0:" + std::to_string(i + 1));
  }
  ASSERT_EQ(ofmt.symbols.size(), 1u + 2u * (count - 1));
  for (size_t i = 0; i < ofmt.symbols.size(); i += 501) {
    EXPECT_EQ(std::string(ofmt.symbols[i].name_ptr), ofmt.symbols[i].name);
    EXPECT_EQ(std::string(ofmt.debug().symbols[i].name_ptr),
              ofmt.debug().symbols[i].name);
  }
  EXPECT_EQ(ofmt.symbols[0].name, "_g0");
  EXPECT_TRUE(reports.empty());
}

// Later passes try what the first pass defined and looked up at the same
// point before the index.  Whatever order a later pass takes, each answer
// must be the current value of the name asked for: the table is checked
// against a model through a first pass, a pass in another order with other
// questions, and the first order again.  The count crosses index growths.
TEST_F(SymtabTest, LaterPassesAnswerRightWhateverTheirOrder) {
  pass_stage = 0;  // no announcements: only values matter here
  const int count = 20000;
  std::vector<int> model(count, -1);  // offset of n<i>, -1 while undefined
  auto name = [](int i) { return "n" + std::to_string(i); };
  auto expect = [&](int i) {
    std::string want = model[i] < 0 ? "undefined" : "0:" + std::to_string(model[i]);
    ASSERT_EQ(value_of(name(i).c_str()), want) << name(i);
    ASSERT_EQ(value_of((name(i) + ".l").c_str()), want == "undefined" ? want
              : "0:" + std::to_string(model[i] + 1)) << name(i) << ".l";
  };
  // One pass: defines n<i> and its local .l in the given order, asking
  // before each definition about a name ahead, the same name again, one
  // behind, the local of the current base and a name never defined.
  auto pass = [&](const std::vector<int>& order, int shift, bool first) {
    for (size_t k = 0; k < order.size(); ++k) {
      int i = order[k];
      expect((i + 1) % count);
      expect((i + 1) % count);
      expect(i / 2);
      ASSERT_EQ(value_of(("ghost" + std::to_string(i)).c_str()), "undefined");
      model[i] = 2 * i + shift;
      if (first) {
        label(name(i).c_str(), model[i]);
        label(".l", model[i] + 1);
      } else {
        relabel(name(i).c_str(), model[i]);
        relabel(".l", model[i] + 1);
      }
      ASSERT_EQ(value_of(".l"), "0:" + std::to_string(model[i] + 1));
    }
  };
  std::vector<int> in_order(count), shuffled(count);
  for (int i = 0; i < count; ++i) {
    in_order[i] = i;
    shuffled[i] = static_cast<int>((static_cast<int64_t>(i) * 7919) % count);
  }
  pass(in_order, 0, true);
  pass(shuffled, 40000, false);
  // A pass that stops early and skips names, then the first order again.
  pass(std::vector<int>(in_order.begin() + 5000, in_order.begin() + 9000), 80000,
       false);
  pass(in_order, 120000, false);
  for (int i = 0; i < count; i += 7) expect(i);
  EXPECT_TRUE(reports.empty());
}

// With the table's own answers installed, the evaluator asks once per
// name; through any other pair of functions it asks twice.  Both must give
// the same vector, flags, messages and following token, in every pass, for
// every kind of name.
TEST_F(SymtabTest, OneLookupPerReferenceAnswersAsTwo) {
  symbol_mark_global("ext", nullptr, record_report);
  symbol_define("ext", 6, 0, nullptr, 0, 1, &ofmt, record_report);
  symbol_mark_global("pending", nullptr, record_report);  // declared only
  label("base", 0x10, 2);
  label(".loc", 0x14, 2);
  equ("five", 5);
  label("..start", 0x20, 2);

  static auto value_fn = [](const char* name, int32_t* segment, int32_t* offset) {
    return symbol_value(name, segment, offset);
  };
  static auto external_fn = [](const char* name) { return symbol_is_external(name); };
  asm_location here{2, 0x40, 1};
  auto evaluate = [&](bool own, const char* text, int critical, bool with_flags) {
    eval_set_context(nullptr, own ? symbol_value : +value_fn, &here);
    eval_set_external_test(own ? symbol_is_external : +external_fn);
    std::string line = text;
    line_scan_reset();
    line_scan_pos = line.data();
    token tok;
    int flags = 0;
    reports.clear();
    expr_term* v = expr_evaluate(line_scan, nullptr, &tok, with_flags ? &flags : nullptr,
                                 critical, record_report, nullptr);
    std::string out = v ? "" : "null";
    for (; v && v->type; ++v)
      out += std::to_string(v->type) + ":" + std::to_string(v->value) + " ";
    out += "flags " + std::to_string(flags) + " next " + std::to_string(tok.type);
    for (const std::string& r : reports) out += " | " + r;
    return out;
  };
  const char* texts[] = {"base",  ".loc",       "ext",     "pending",  "nowhere",
                         "five",  "..start",    "base.loc", "ext+4, 1", "base-.loc",
                         "nowhere+ext", "base wrt ext", "(ext)", "ext]"};
  for (int stage : {1, 2}) {
    pass_stage = stage;
    for (const char* text : texts)
      for (int critical : {0, 1, 2})
        for (bool with_flags : {true, false}) {
          SCOPED_TRACE(std::string(text) + " critical " + std::to_string(critical));
          std::string general = evaluate(false, text, critical, with_flags);
          EXPECT_EQ(evaluate(true, text, critical, with_flags), general);
        }
  }
  // The pair of answers against the separate ones, table closed included.
  for (const char* name : {"base", "ext", "pending", "nowhere", "five", ".loc"}) {
    int32_t seg = 99, off = 99, seg2 = 99, off2 = 99;
    int external = 7;
    EXPECT_EQ(symbol_reference(name, &seg, &off, &external), symbol_value(name, &seg2, &off2))
        << name;
    EXPECT_EQ(external, symbol_is_external(name)) << name;
    EXPECT_EQ(seg, seg2) << name;
    EXPECT_EQ(off, off2) << name;
  }
  symtab_close();
  int32_t seg = 99, off = 99;
  int external = 7;
  EXPECT_EQ(symbol_reference("ext", &seg, &off, &external), 0);
  EXPECT_EQ(external, 0);
  EXPECT_EQ(seg, 99);
  line_scan_reset();
  eval_set_context(nullptr, nullptr, nullptr);
  eval_set_external_test(symbol_is_external);
}

// Names that differ in any one byte must hash apart, whatever the length:
// the hash reads a name's last bytes in pieces that must cover all of them.
TEST(NameHash, EveryByteOfANameCounts) {
  for (size_t n = 1; n <= 24; ++n) {
    std::string base(n, 'a');
    for (size_t i = 0; i < n; ++i) base[i] = static_cast<char>('a' + i % 26);
    const uint64_t h = name_hash(base);
    for (size_t i = 0; i < n; ++i) {
      std::string other = base;
      other[i] = 'Z';
      EXPECT_NE(name_hash(other), h) << "length " << n << ", byte " << i;
    }
    EXPECT_NE(name_hash(base.substr(0, n - 1)), h) << "length " << n;
  }
}
