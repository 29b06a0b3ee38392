// The test-side OMF reader.  Record layouts follow the Intel/TIS Object
// Module Format definition, plus the Borland comment classes this project
// emits; anything else is reported rather than guessed at.

#include "tests/obj/omf_reader.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Turns an OMF object file held in memory into text and stops at the first problem. omf_dump walks
// the records front to back, checks header, length and checksum, and hands each body, minus its
// checksum byte, to reader::record as a cursor. The handlers pull fields through that cursor,
// append lines to the dump and end by checking that the body was used up exactly. The reader
// carries its tables of names, segments, groups and externals from record to record, so a
// definition must come before any reference to its index. Fixups depend in the same way on the
// data record before them.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts the result at 1023 characters, so names from the file are joined on with +
  // instead of being passed through %s.
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// Reads one record's body; any read past its end marks it failed.
struct cursor {
  const uint8_t* p;
  size_t left;
  bool failed = false;

  // After the end this yields 0 and sets failed, so callers may read several fields in a row and
  // test failed once afterwards.
  uint32_t byte() {
    if (left < 1) {
      failed = true;
      return 0;
    }
    --left;
    return *p++;
  }
  uint32_t word() {
    // The low byte is read in its own statement because the operands of | have no fixed evaluation
    // order; dword does the same with its words.
    uint32_t lo = byte();
    return lo | byte() << 8;
  }
  uint32_t dword() {
    uint32_t lo = word();
    return lo | word() << 16;
  }
  uint32_t offset(bool is32) { return is32 ? dword() : word(); }
  // An index takes one byte up to 0x7F. With the top bit set, the other seven bits are the high
  // part and a second byte follows: 0x81 0x02 gives 0x102.
  uint32_t index() {
    uint32_t b = byte();
    if (b & 0x80) return (b & 0x7F) << 8 | byte();
    return b;
  }
  std::string name() {
    uint32_t n = byte();
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += static_cast<char>(byte());
    return s;
  }
  uint32_t comdef_length() {
    uint32_t b = byte();
    // Values up to 0x80 stand for themselves; above that the byte selects a little-endian number
    // of 2, 3 or 4 bytes. 0x81 0x00 0x01 gives 256, and any other prefix marks the cursor failed.
    if (b <= 0x80) return b;
    int bytes = b == 0x81 ? 2 : b == 0x84 ? 3 : b == 0x88 ? 4 : 0;
    if (!bytes) {
      failed = true;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= byte() << (8 * i);
    return v;
  }
};

std::string quoted(const std::string& s) {
  std::string out = "\"";
  // The unsigned type keeps bytes from 0x80 up out of the negative range, so they compare as
  // intended and print as two hex digits. Escaping quotes and backslashes keeps the dump
  // unambiguous; a tab comes out as \x09.
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
      out += format("\\x%02X", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string hex_bytes(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += format(i ? " %02X" : "%02X", p[i]);
  return out;
}

struct segment_info {
  std::string name;
  uint64_t length;
  bool use32;
};

// Holds the state that outlives a single record. out and error refer to the caller's strings, so
// whatever was printed before a failure remains there.
struct reader {
  const omf_dump_options& options;
  std::string& out;
  std::string& error;
  std::vector<std::string> names{""};  // LNAMES, from index 1
  // As in names, slot 0 is a placeholder in these tables: an OMF index is then the vector
  // position, and size() - 1 is the number of the entry just added.
  std::vector<segment_info> segments{{}};
  std::vector<std::string> groups{""};
  std::vector<std::string> externals{""};
  // The data record fixups refer to: its segment, offset and length.
  bool have_data = false;
  uint32_t data_segment = 0;
  uint32_t data_length = 0;
  size_t record_start = 0;

  // Returns false so that handlers can write return fail(...). The first message is kept, prefixed
  // with the file offset of the record being read, as in "record at 0x0: bad checksum".
  bool fail(const std::string& what) {
    if (error.empty())
      error = format("record at 0x%zX: ", record_start) + what;
    return false;
  }

  bool name_ref(uint32_t i, std::string& text) {
    // Index 0 is refused here and in the other lookups; callers for which 0 means "none" test for
    // it before calling.
    if (i == 0 || i >= names.size()) return fail(format("name index %u out of range", i));
    text = quoted(names[i]);
    return true;
  }
  bool segment_ref(uint32_t i, std::string& text) {
    if (i == 0 || i >= segments.size())
      return fail(format("segment index %u out of range", i));
    text = format("%u ", i) + quoted(segments[i].name);
    return true;
  }
  bool group_ref(uint32_t i, std::string& text) {
    if (i == 0 || i >= groups.size()) return fail(format("group index %u out of range", i));
    text = format("%u ", i) + quoted(groups[i]);
    return true;
  }
  bool external_ref(uint32_t i, std::string& text) {
    if (i == 0 || i >= externals.size())
      return fail(format("external index %u out of range", i));
    text = format("%u ", i) + quoted(externals[i]);
    return true;
  }

  void line(const std::string& text) { out += text + "\n"; }

  // A body must be consumed to the last byte. Failure is tested first, since a read past the end
  // leaves nothing over and would otherwise pass for a complete record.
  bool finish(cursor& c) {
    if (c.failed) return fail("truncated");
    if (c.left) return fail(format("%zu bytes left over", c.left));
    return true;
  }

  bool theadr(cursor& c) {
    line("80 THEADR " + quoted(c.name()));
    return finish(c);
  }

  bool coment(cursor& c, uint8_t type) {
    uint32_t attr = c.byte(), cls = c.byte();
    std::string head = format("%02X COMENT %02X:%02X", type, attr, cls);
    // Classes without a case of their own are not an error; their payload is printed as hex. In
    // class A0, however, a subtype other than 1 or 2 ends the dump.
    switch (cls) {
      case 0x00:
        line(head + " translator " + quoted(c.name()));
        break;
      case 0xA0: {
        uint32_t sub = c.byte();
        if (sub == 1) {
          uint32_t by_ordinal = c.byte();
          std::string internal = c.name(), module = c.name();
          // The by_ordinal byte decides the form of the last field: nonzero means a 16-bit
          // ordinal, zero means a name.
          std::string entry = by_ordinal ? format("ordinal=%u", c.word())
                                         : "name=" + quoted(c.name());
          line(head + " IMPDEF internal=" + quoted(internal) +
               " module=" + quoted(module) + " " + entry);
        } else if (sub == 2) {
          uint32_t flags = c.byte();
          std::string exported = c.name(), internal = c.name();
          std::string text = head + format(" EXPDEF flags=%02X", flags) +
                             " exported=" + quoted(exported) +
                             " internal=" + quoted(internal);
          // The ordinal word is present only when bit 0x80 of the flags is set, so reading it
          // unconditionally would report shorter records as truncated.
          if (flags & 0x80) text += format(" ordinal=%u", c.word());
          line(text);
        } else {
          return fail(format("OMF extension subtype %u", sub));
        }
        break;
      }
      case 0xE3: {
        uint32_t index = c.word(), length = c.word(), kind = c.byte();
        std::string rest = hex_bytes(c.p, c.left);
        // The rest was taken straight from the cursor's pointer, so the cursor is moved by hand to
        // the end; otherwise finish would report bytes left over.
        c.p += c.left;
        c.left = 0;
        line(head + format(" type 0x%02X length=%u kind=%02X", index, length, kind) +
             (rest.empty() ? "" : " " + rest));
        break;
      }
      case 0xE6: {
        line(head + " symbols");
        while (c.left && !c.failed) {
          std::string name = c.name();
          uint32_t t = c.word(), g = c.index(), s = c.index();
          std::string grp = "0", seg;
          if (g && !group_ref(g, grp)) return false;
          // This check must precede the offset read, because the offset's width comes from
          // segments[s]. It also means the SEGDEF has to come before this comment.
          if (!segment_ref(s, seg)) return false;
          // Borland symbol offsets are as wide as their segment's addresses.
          uint32_t off = c.offset(segments[s].use32);
          line("  " + quoted(name) + format(" type=0x%02X", t) + " group=" + grp +
               " segment=" + seg + format(" offset=0x%04X", off));
        }
        break;
      }
      case 0xE8: {
        uint32_t zero = c.byte();
        std::string file = c.name();
        uint32_t time = c.dword();
        line(head + format(" source %02X ", zero) + quoted(file) +
             format(" time=%08X", time));
        break;
      }
      default: {
        std::string rest = hex_bytes(c.p, c.left);
        c.p += c.left;
        c.left = 0;
        line(head + (rest.empty() ? "" : " " + rest));
        break;
      }
    }
    return finish(c);
  }

  bool lnames(cursor& c) {
    line("96 LNAMES");
    // The body holds no count; names follow one another until it is empty. Testing failed as well
    // ends the loop after a name that runs past the end.
    while (c.left && !c.failed) {
      std::string n = c.name();
      names.push_back(n);
      line(format("  %zu ", names.size() - 1) + quoted(n));
    }
    return finish(c);
  }

  bool segdef(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    uint32_t acbp = c.byte();
    // acbp packs alignment in the top three bits, combination in the next three, then the big and
    // use32 bits. 0x28 gives alignment 1 (byte), combination 2 (public), not big, use16. Three-bit
    // values cannot leave the eight-entry tables below.
    uint32_t a = acbp >> 5, comb = (acbp >> 2) & 7;
    bool big = acbp & 2, use32 = acbp & 1;
    static const char* const aligns[] = {"absolute", "byte", "word", "para",
                                         "page", "dword", "4k", "?7"};
    static const char* const combines[] = {"private", "?1", "public", "?3",
                                           "public4", "stack", "common", "public7"};
    // size() is the number this segment is about to get, as it is pushed further down.
    std::string text = format("%02X SEGDEF %zu", type, segments.size());
    std::string abs;
    // Absolute segments carry an extra frame and offset before the length; skipping them would
    // shift the fields that follow.
    if (a == 0) {
      uint32_t frame = c.word(), off = c.byte();
      abs = format(" frame=0x%04X offset=%u", frame, off);
    }
    uint64_t length = c.offset(is32);
    uint32_t ni = c.index(), ci = c.index(), oi = c.index();
    // Without this test a short record would be reported as name index 0 out of range, since reads
    // past the end return 0.
    if (c.failed) return fail("truncated");
    std::string n, cl, ov;
    if (!name_ref(ni, n) || !name_ref(ci, cl) || !name_ref(oi, ov)) return false;
    // The length field cannot hold its own upper limit, so the big bit with a zero length stands
    // for 64K in a 16-bit record and 4G in a 32-bit one. This is why segment_info keeps a 64-bit
    // length.
    if (big) {
      if (length != 0) return fail("big segment with a non-zero length");
      length = is32 ? 0x100000000ull : 0x10000;
    }
    text += " " + n + " class=" + cl + " overlay=" + ov + " align=" + aligns[a] + abs +
            " combine=" + combines[comb] + (use32 ? " use32" : " use16") +
            format(" length=0x%04llX", static_cast<unsigned long long>(length)) +
            (big ? " big" : "");
    // The raw name is stored, not the quoted n, because segment_ref quotes it when it prints.
    segments.push_back({names[ni], length, use32});
    line(text);
    return finish(c);
  }

  bool grpdef(cursor& c) {
    uint32_t ni = c.index();
    std::string n;
    if (c.failed) return fail("truncated");
    if (!name_ref(ni, n)) return false;
    // The group gets its number before its members are read.
    groups.push_back(names[ni]);
    line(format("9A GRPDEF %zu ", groups.size() - 1) + n);
    while (c.left && !c.failed) {
      uint32_t kind = c.byte();
      if (kind != 0xFF) return fail(format("group component type %02X", kind));
      std::string seg;
      if (!segment_ref(c.index(), seg)) return false;
      line("  segment " + seg);
    }
    return finish(c);
  }

  bool pubdef(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    uint32_t g = c.index(), s = c.index();
    std::string text = format("%02X PUBDEF", type);
    std::string grp = "0", seg = "0";
    if (g && !group_ref(g, grp)) return false;
    if (s && !segment_ref(s, seg)) return false;
    text += " group=" + grp + " segment=" + seg;
    // The frame word exists only when both indexes are 0, which is the form for absolute symbols.
    if (!g && !s) text += format(" frame=0x%04X", c.word());
    line(text);
    while (c.left && !c.failed) {
      std::string n = c.name();
      uint32_t off = c.offset(is32);
      uint32_t t = c.index();
      line("  " + quoted(n) + format(" offset=0x%04X type=%u", off, t));
    }
    return finish(c);
  }

  bool extdef(cursor& c) {
    line("8C EXTDEF");
    while (c.left && !c.failed) {
      std::string n = c.name();
      uint32_t t = c.index();
      // EXTDEF and COMDEF share one numbering in file order, so an external and a common symbol
      // can have neighbouring indexes; fixups refer to either through external_ref.
      externals.push_back(n);
      line(format("  %zu ", externals.size() - 1) + quoted(n) + format(" type=%u", t));
    }
    return finish(c);
  }

  bool comdef(cursor& c) {
    line("B0 COMDEF");
    while (c.left && !c.failed) {
      std::string n = c.name();
      uint32_t t = c.index();
      uint32_t kind = c.byte();
      std::string what;
      if (kind == 0x61) {
        // Far commons give an element count and then an element size, near ones a single size.
        // Separate statements keep the two reads in order.
        uint32_t count = c.comdef_length();
        uint32_t size = c.comdef_length();
        what = format("far count=%u size=%u", count, size);
      } else if (kind == 0x62) {
        what = format("near size=%u", c.comdef_length());
      } else {
        return fail(format("COMDEF data type %02X", kind));
      }
      externals.push_back(n);
      line(format("  %zu ", externals.size() - 1) + quoted(n) +
           format(" type=%u ", t) + what);
    }
    return finish(c);
  }

  bool ledata(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    uint32_t s = c.index();
    uint32_t off = c.offset(is32);
    if (c.failed) return fail("truncated");
    std::string seg;
    if (!segment_ref(s, seg)) return false;
    size_t n = c.left;
    // A data record carries at most 1024 bytes, which matches the 10-bit position (0 to 1023) in a
    // fixup.
    if (n > 1024) return fail(format("LEDATA holds %zu bytes", n));
    // The addition is done in 64 bits so that a 32-bit offset near the top cannot wrap and slip
    // under the limit. Data ending exactly at the segment's length is accepted.
    if (off + static_cast<uint64_t>(n) > segments[s].length)
      return fail(format("LEDATA at 0x%X+%zu is beyond the segment's length", off, n));
    line(format("%02X LEDATA segment=", type) + seg +
         format(" offset=0x%04X length=%zu", off, n));
    if (options.data)
      for (size_t i = 0; i < n; i += 16)
        line("  " + hex_bytes(c.p + i, n - i < 16 ? n - i : 16));
    // Publishes this record for the fixups that follow; they are checked against data_length, not
    // the segment's length.
    have_data = true;
    data_segment = s;
    data_length = static_cast<uint32_t>(n);
    c.p += n;
    c.left = 0;
    return finish(c);
  }

  // Frame or target datum by method; empty when the method has none.
  bool datum(uint32_t method, bool frame, cursor& c, std::string& text) {
    // Methods 0 to 2 read an index from the cursor, while frame methods 4 and 5 read nothing.
    // Callers must therefore decode the frame before the target, as in the file.
    switch (method) {
      case 0: {
        std::string s;
        if (!segment_ref(c.index(), s)) return false;
        text = "segment " + s;
        return true;
      }
      case 1: {
        std::string g;
        if (!group_ref(c.index(), g)) return false;
        text = "group " + g;
        return true;
      }
      case 2: {
        std::string e;
        if (!external_ref(c.index(), e)) return false;
        text = "external " + e;
        return true;
      }
      case 4:
        if (frame) {
          text = "location";
          return true;
        }
        break;
      case 5:
        if (frame) {
          text = "target";
          return true;
        }
        break;
      default:
        break;
    }
    return fail(format("%s method %u", frame ? "frame" : "target", method));
  }

  bool fixupp(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    if (!have_data) return fail("FIXUPP without a preceding LEDATA");
    line(format("%02X FIXUPP", type));
    static const char* const locations[] = {
        "lobyte", "offset16", "base", "pointer32", "hibyte", "loader-offset16",
        "?6", "?7", "?8", "offset32", "?10", "pointer48", "?12", "loader-offset32",
        "?14", "?15"};
    // Parallel to locations, in bytes; 0 marks location types that are refused.
    static const int field_size[] = {1, 2, 2, 4, 1, 2, 0, 0, 0, 4, 0, 6, 0, 4, 0, 0};
    while (c.left && !c.failed) {
      uint32_t hi = c.byte();
      // A clear top bit marks a THREAD subrecord, and the bits 0x88 tested below mark a frame or
      // target given by thread; neither is supported.
      if (!(hi & 0x80)) return fail("THREAD subrecords are not read");
      uint32_t lo = c.byte();
      bool seg_rel = hi & 0x40;
      // For the bytes C4 01 16, the location is (0xC4 >> 2) & 15 = 1, offset16, at position 1,
      // with bit 0x40 making it segment-relative. 0x16 then gives frame method 1, target method 2
      // and no displacement.
      uint32_t loc = (hi >> 2) & 15;
      uint32_t where = (hi & 3) << 8 | lo;
      uint32_t fix = c.byte();
      if (fix & 0x88) return fail("fixup by thread");
      uint32_t frame = (fix >> 4) & 7, target = fix & 3;
      bool no_disp = fix & 4;
      if (c.failed) return fail("truncated");
      if (!field_size[loc]) return fail(format("location type %u", loc));
      // The whole field must lie inside the data: with 4 bytes, a two-byte field may start at 2
      // but not at 3.
      if (where + field_size[loc] > data_length)
        return fail(format("fixup at 0x%X is outside its LEDATA", where));
      std::string f, t;
      if (!datum(frame, true, c, f) || !datum(target, false, c, t)) return false;
      std::string text = format("  at 0x%03X %s %s frame=", where, locations[loc],
                                seg_rel ? "seg-rel" : "self-rel") +
                         f + " target=" + t;
      if (!no_disp) text += format("+0x%X", c.offset(is32));
      line(text);
    }
    return finish(c);
  }

  bool linnum(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    uint32_t g = c.index(), s = c.index();
    std::string grp = "0", seg;
    if (g && !group_ref(g, grp)) return false;
    if (!segment_ref(s, seg)) return false;
    line(format("%02X LINNUM group=", type) + grp + " segment=" + seg);
    while (c.left && !c.failed) {
      uint32_t number = c.word();
      uint32_t off = c.offset(is32);
      line(format("  line %u offset=0x%04X", number, off));
    }
    return finish(c);
  }

  bool modend(cursor& c, uint8_t type) {
    bool is32 = type & 1;
    uint32_t kind = c.byte();
    std::string text = format("%02X MODEND", type);
    text += kind & 0x80 ? " main" : " non-main";
    if (kind & 0x40) {
      // With a start address present, bit 0 must be set for the frame and target form decoded
      // below.
      if (!(kind & 1)) return fail("physical start address");
      uint32_t fix = c.byte();
      if (fix & 0x88) return fail("start address by thread");
      std::string f, t;
      if (!datum((fix >> 4) & 7, true, c, f) || !datum(fix & 3, false, c, t))
        return false;
      text += " start frame=" + f + " target=" + t;
      if (!(fix & 4)) text += format(" offset=0x%04X", c.offset(is32));
    } else if (kind & 0x3F) {
      return fail(format("MODEND type byte %02X", kind));
    }
    line(text);
    return finish(c);
  }

  bool record(uint8_t type, cursor& c) {
    // Odd type numbers are the 32-bit forms of the even ones. Handlers that get the type use it to
    // choose field widths or just to print it.
    switch (type) {
      case 0x80: return theadr(c);
      case 0x88: return coment(c, type);
      case 0x8A: case 0x8B: return modend(c, type);
      case 0x8C: return extdef(c);
      case 0x90: case 0x91: return pubdef(c, type);
      case 0x94: case 0x95: return linnum(c, type);
      case 0x96: return lnames(c);
      case 0x98: case 0x99: return segdef(c, type);
      case 0x9A: return grpdef(c);
      case 0x9C: case 0x9D: return fixupp(c, type);
      case 0xA0: case 0xA1: return ledata(c, type);
      case 0xB0: return comdef(c);
      default: return fail(format("unknown record type %02X", type));
    }
  }
};

}  // namespace

bool omf_dump(const std::vector<uint8_t>& file, const omf_dump_options& options,
              std::string& dump, std::string& error) {
  dump.clear();
  error.clear();
  reader r{options, dump, error};
  size_t pos = 0;
  bool ended = false;
  while (pos < file.size()) {
    r.record_start = pos;
    if (ended) return r.fail("data after MODEND");
    // Type byte, two length bytes and a checksum make four bytes the smallest record.
    if (file.size() - pos < 4) return r.fail("truncated record header");
    uint8_t type = file[pos];
    size_t length = file[pos + 1] | file[pos + 2] << 8;
    // The length counts the checksum, so 0 is impossible and would make length - 1 below wrap
    // around.
    if (length < 1) return r.fail("record length 0");
    if (length > file.size() - pos - 3) return r.fail("record runs past the end of the file");
    unsigned sum = 0;
    for (size_t i = 0; i < length + 3; ++i) sum += file[pos + i];
    // All bytes of a record, header and checksum included, add up to 0 modulo 256.
    if (sum & 0xFF) return r.fail("bad checksum");
    if (pos == 0 && type != 0x80) return r.fail("the file does not begin with THEADR");
    // Several FIXUPP records in a row may refer to the same data, but any other kind of record in
    // between, even a comment, breaks the link.
    if (type != 0x9C && type != 0x9D) {
      // Fixups belong to the data record right before them.
      if (type != 0xA0 && type != 0xA1) r.have_data = false;
    }
    cursor c{&file[pos + 3], length - 1};
    if (!r.record(type, c)) return false;
    if (type == 0x8A || type == 0x8B) ended = true;
    pos += length + 3;
  }
  // An empty file also ends here, with pos still 0.
  if (!ended) {
    r.record_start = pos;
    return r.fail("no MODEND");
  }
  return true;
}

// ok tells whether the file could be opened; if not, the vector comes back empty.
std::vector<uint8_t> read_binary_file(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
