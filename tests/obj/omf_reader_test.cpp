// The test-side OMF reader on modules assembled by hand from the record
// layouts of the Object Module Format definition: what it prints, and the
// damage it must notice (it is the judge of every other OMF test).

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/obj/omf_reader.h"

using bytes = std::vector<uint8_t>;

// type, 16-bit length (body + checksum), body, checksum to a zero sum.
static bytes record(uint8_t type, const bytes& body) {
  // The stored length is one more than the body because it counts the checksum, low byte first.
  bytes r{type, static_cast<uint8_t>((body.size() + 1) & 0xFF),
          static_cast<uint8_t>((body.size() + 1) >> 8)};
  r.insert(r.end(), body.begin(), body.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  // The negated sum brings the total to a multiple of 256: a sum of 0x1FE gives 0x02, and together
  // they make 0x200.
  r.push_back(static_cast<uint8_t>(-sum & 0xFF));
  return r;
}

// A length byte followed by the characters, without a terminator. One byte of length limits the
// callers to 255 characters.
static bytes name(const std::string& s) {
  bytes b(s.size() + 1);
  b[0] = static_cast<uint8_t>(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

// Parts may be mixed freely, finished records as well as raw byte lists and names, since all of
// them are plain byte vectors.
static bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A small valid module with one record per member. Tests copy it and replace a single member, so
// that a failure can be traced to that one change.
struct module_parts {
  bytes theadr = record(0x80, name("a.asm"));
  bytes lnames = record(0x96, cat({name(""), name("CODE"), name("DGRP")}));
  // byte aligned, public, use16, length 4, name 2, class 1, overlay 1
  bytes segdef = record(0x98, {0x28, 0x04, 0x00, 0x02, 0x01, 0x01});
  // Name 3 is "DGRP"; 0xFF introduces a segment component, here segment 1.
  bytes grpdef = record(0x9A, {0x03, 0xFF, 0x01});
  bytes extdef = record(0x8C, cat({name("ext"), {0x00}}));
  // Group 1 and segment 1, then the name, a 16-bit offset of 2 and type 0.
  bytes pubdef = record(0x90, cat({{0x01, 0x01}, name("pub"), {0x02, 0x00, 0x00}}));
  // Segment 1, offset 0, then four data bytes that fill the segment exactly. The two zero bytes at
  // 1 and 2 are the field the fixup covers.
  bytes ledata = record(0xA0, {0x01, 0x00, 0x00, 0xB8, 0x00, 0x00, 0xC3});
  // segment-relative 16-bit offset at 1, frame group 1, target external 1
  bytes fixupp = record(0x9C, {0xC4, 0x01, 0x16, 0x01, 0x01});
  // 0xC1 means main module with a start address. 0x10 gives frame method 1 (group) and target
  // method 0 (segment), both with index 1, and since bit 4 is clear an offset of 0 follows.
  bytes modend = record(0x8A, {0xC1, 0x10, 0x01, 0x01, 0x00, 0x00});

  bytes all() const {
    // The order matters: names precede the segments and groups that use them, and the fixup
    // directly follows its data.
    return cat({theadr, lnames, segdef, grpdef, extdef, pubdef, ledata, fixupp, modend});
  }
};

static const char* const module_dump =
    "80 THEADR \"a.asm\"\n"
    "96 LNAMES\n"
    "  1 \"\"\n"
    "  2 \"CODE\"\n"
    "  3 \"DGRP\"\n"
    "98 SEGDEF 1 \"CODE\" class=\"\" overlay=\"\" align=byte combine=public use16 "
    "length=0x0004\n"
    "9A GRPDEF 1 \"DGRP\"\n"
    "  segment 1 \"CODE\"\n"
    "8C EXTDEF\n"
    "  1 \"ext\" type=0\n"
    "90 PUBDEF group=1 \"DGRP\" segment=1 \"CODE\"\n"
    "  \"pub\" offset=0x0002 type=0\n"
    "A0 LEDATA segment=1 \"CODE\" offset=0x0000 length=4\n"
    "  B8 00 00 C3\n"
    "9C FIXUPP\n"
    "  at 0x001 offset16 seg-rel frame=group 1 \"DGRP\" target=external 1 \"ext\"\n"
    "8A MODEND main start frame=group 1 \"DGRP\" target=segment 1 \"CODE\" "
    "offset=0x0000\n";

TEST(OmfReader, DumpsAHandAssembledModule) {
  std::string dump, error;
  // The empty options keep data at its default of true, so the expected text includes the hex
  // line.
  EXPECT_TRUE(omf_dump(module_parts().all(), {}, dump, error)) << error;
  EXPECT_EQ(dump, module_dump);
}

TEST(OmfReader, DecodesCommentClassesCommonsAndThirtyTwoBitRecords) {
  module_parts m;
  // The 32-bit records have odd types and four-byte lengths or offsets. The data sits at 0x10000,
  // which a 16-bit offset could not express, and still ends below the segment's 0x12345 bytes. The
  // commons use the 0x81 and 0x84 length prefixes, giving 256 and 65536.
  bytes file = cat({
      m.theadr,
      record(0x88, cat({{0x00, 0x00}, name("tool")})),
      record(0x88, cat({{0x00, 0xA0, 0x01, 0x01}, name("foo"), name("bar.dll"), {0x03, 0x00}})),
      record(0x88, cat({{0x00, 0xA0, 0x02, 0xC0}, name("Ex"), name("in"), {0x05, 0x00}})),
      record(0x88, {0x40, 0xA2, 0x01}),
      record(0x96, cat({name(""), name("BIG")})),
      // 32-bit SEGDEF of 0x12345 bytes, dword aligned, use32
      record(0x99, {0xA9, 0x45, 0x23, 0x01, 0x00, 0x02, 0x01, 0x01}),
      record(0xB0, cat({name("f"), {0x00, 0x61, 0x81, 0x00, 0x01, 0x04},
                        name("n"), {0x00, 0x62, 0x84, 0x00, 0x00, 0x01}})),
      record(0xA1, {0x01, 0x00, 0x00, 0x01, 0x00, 0x90, 0x90, 0x90, 0x90}),
      // self-relative 32-bit offset at 0, frame target, target external 2
      record(0x9D, {0xA4, 0x00, 0x56, 0x02}),
      record(0x8A, {0x00}),
  });
  std::string dump, error;
  ASSERT_TRUE(omf_dump(file, {}, dump, error)) << error;
  EXPECT_EQ(dump,
            "80 THEADR \"a.asm\"\n"
            "88 COMENT 00:00 translator \"tool\"\n"
            "88 COMENT 00:A0 IMPDEF internal=\"foo\" module=\"bar.dll\" ordinal=3\n"
            "88 COMENT 00:A0 EXPDEF flags=C0 exported=\"Ex\" internal=\"in\" ordinal=5\n"
            "88 COMENT 40:A2 01\n"
            "96 LNAMES\n"
            "  1 \"\"\n"
            "  2 \"BIG\"\n"
            "99 SEGDEF 1 \"BIG\" class=\"\" overlay=\"\" align=dword combine=public "
            "use32 length=0x12345\n"
            "B0 COMDEF\n"
            "  1 \"f\" type=0 far count=256 size=4\n"
            "  2 \"n\" type=0 near size=65536\n"
            "A1 LEDATA segment=1 \"BIG\" offset=0x10000 length=4\n"
            "  90 90 90 90\n"
            "9D FIXUPP\n"
            "  at 0x000 offset32 self-rel frame=target target=external 2 \"n\"\n"
            "8A MODEND non-main\n");
}

// Each case breaks one rule and names a piece of the message expected for it. Where a body is
// altered, record() computes a fresh checksum, so the checksum test does not hide the intended
// error.
TEST(OmfReader, RejectsDamagedFiles) {
  struct damage {
    const char* what;
    bytes file;
    const char* error;
  };
  module_parts m;
  bytes bad_sum = m.all();
  // The last byte of the first record is its checksum; flipping one bit puts the sum off by one.
  bad_sum[m.theadr.size() - 1] ^= 1;
  bytes too_long = m.all();
  // The index lands on the low length byte of MODEND. 0x40 claims 64 bytes where 7 remain, and the
  // length is checked before the checksum, so the stale checksum does not matter.
  too_long[m.theadr.size() + m.lnames.size() + m.segdef.size() + m.grpdef.size() +
           m.extdef.size() + m.pubdef.size() + m.ledata.size() + m.fixupp.size() + 1] = 0x40;
  module_parts beyond = m;
  // Four bytes at offset 2 end at 6, past the segment's length of 4.
  beyond.ledata = record(0xA0, {0x01, 0x02, 0x00, 0xB8, 0x00, 0x00, 0xC3});
  module_parts outside = m;
  // A two-byte field at 3 would end at 5, but the data holds 4 bytes.
  outside.fixupp = record(0x9C, {0xC4, 0x03, 0x16, 0x01, 0x01});
  module_parts leftover = m;
  leftover.theadr = record(0x80, cat({name("a.asm"), {0x00}}));
  module_parts bad_index = m;
  bad_index.segdef = record(0x98, {0x28, 0x04, 0x00, 0x09, 0x01, 0x01});
  module_parts no_ext = m;
  no_ext.fixupp = record(0x9C, {0xC4, 0x01, 0x16, 0x01, 0x02});
  module_parts orphan = m;
  // With LEDATA left out, the FIXUPP follows EXTDEF and has no data to refer to.
  bytes orphan_file = cat({m.theadr, m.lnames, m.segdef, m.grpdef, m.extdef, m.fixupp, m.modend});
  bytes no_modend = m.all();
  no_modend.resize(no_modend.size() - m.modend.size());

  const damage cases[] = {
      {"checksum", bad_sum, "bad checksum"},
      {"length", too_long, "runs past the end"},
      {"data beyond the segment", beyond.all(), "beyond the segment's length"},
      {"fixup outside its data", outside.all(), "outside its LEDATA"},
      {"bytes left over", leftover.all(), "1 bytes left over"},
      {"name index", bad_index.all(), "name index 9 out of range"},
      {"external index", no_ext.all(), "external index 2 out of range"},
      {"fixup without data", orphan_file, "without a preceding LEDATA"},
      {"no MODEND", no_modend, "no MODEND"},
  };
  for (const damage& d : cases) {
    std::string dump, error;
    EXPECT_FALSE(omf_dump(d.file, {}, dump, error)) << d.what;
    // Only part of the message is compared, as the full text also starts with the record's file
    // offset.
    EXPECT_NE(error.find(d.error), std::string::npos) << d.what << ": " << error;
  }
}
