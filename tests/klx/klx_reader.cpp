// KELUX2 layout: "KELUX2", object length (bytes after this field), header
// length, the header records (type, length byte, body), then segments of
// type, number, reserved, length and bytes, ended by ten zero bytes.

#include "tests/klx/klx_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

inline constexpr size_t KLX_READ_NAME_MAX = 32;
inline constexpr uint16_t KLX_READ_BSS_NUMBER = 2;
// The flag takes bit 6 of a relocation's segment byte, which leaves six bits for the number of the
// segment that holds the field, 0 to 63.
inline constexpr uint8_t KLX_READ_RELATIVE_FLAG = 64;

// Reads little-endian values from a range of a byte vector and moves pos past them. The reading
// methods check no bounds, so a caller first asks take or tests a record's length. The vector is
// held by reference and must outlive the cursor.
struct cursor {
  const std::vector<uint8_t>& bytes;
  size_t pos;
  size_t end;
  // Subtracting avoids a sum pos + n that could wrap when n comes from the file. It relies on pos
  // <= end, since the unsigned difference would otherwise be huge.
  bool take(size_t n) const { return end - pos >= n; }
  uint8_t u8() { return bytes[pos++]; }
  uint16_t u16() {
    uint16_t v = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    // Each byte becomes unsigned 32-bit before its shift; as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    uint32_t v = static_cast<uint32_t>(bytes[pos]) | static_cast<uint32_t>(bytes[pos + 1]) << 8 |
                 static_cast<uint32_t>(bytes[pos + 2]) << 16 |
                 static_cast<uint32_t>(bytes[pos + 3]) << 24;
    pos += 4;
    return v;
  }
};

static std::string hex_offset(size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zx", n);
  return text;
}

// A zero-terminated name that fills the rest of a record body exactly.
static bool read_name(cursor& c, size_t body_end, std::string& name, std::string& why) {
  if (body_end <= c.pos) {
    why = "no room for the name's terminator";
    return false;
  }
  const uint8_t* first = c.bytes.data() + c.pos;
  const uint8_t* last = c.bytes.data() + body_end;
  const uint8_t* nul = std::find(first, last, uint8_t{0});
  // The first zero has to be the body's last byte: 'a', 'b', 0 gives "ab", while 'a', 0, 'b', 0 is
  // rejected. On rejection name and c.pos stay as they were.
  if (nul != last - 1) {
    why = nul == last ? "name is not zero-terminated" : "name ends before the record";
    return false;
  }
  name.assign(first, nul);
  c.pos = body_end;
  return true;
}

// Reads one record, whose first two bytes the caller has checked to be there. A record with a
// faulty body is reported but still stored, with its unread fields at zero, so check_references
// may report it a second time: a relocation of length 7 also turns up there as width 0.
static void parse_record(klx_object& o, cursor& c, size_t at) {
  klx_record r;
  r.type = c.u8();
  r.length = c.u8();
  std::string where = "record at " + hex_offset(at) + " (type " + std::to_string(r.type) + ")";
  if (!c.take(r.length)) {
    o.errors.push_back(where + ": length byte " + std::to_string(r.length) +
                       " runs past the header");
    // Without a usable length the next record cannot be found, so the rest of the header is given
    // up and this record is not stored.
    c.pos = c.end;
    return;
  }
  size_t body_end = c.pos + r.length;
  std::string why;
  switch (r.type) {
    case 1:
    case 6:
      if (r.length != 8) {
        o.errors.push_back(where + ": relocation length byte " + std::to_string(r.length));
        break;
      }
      r.segment_byte = c.u8();
      r.offset = c.u32();
      r.width = c.u8();
      r.referenced = c.u16();
      break;
    case 2:
    case 7:
      if (r.length < 3) {
        o.errors.push_back(where + ": import too short");
        break;
      }
      r.segment = c.u16();
      if (!read_name(c, body_end, r.name, why)) o.errors.push_back(where + ": " + why);
      else if (r.length != r.name.size() + 3)
        o.errors.push_back(where + ": import length byte does not match its name");
      break;
    case 3:
      if (r.length < 6) {
        o.errors.push_back(where + ": export too short");
        break;
      }
      r.segment_byte = c.u8();
      r.offset = c.u32();
      if (!read_name(c, body_end, r.name, why)) o.errors.push_back(where + ": " + why);
      else if (r.length != r.name.size() + 6)
        o.errors.push_back(where + ": export length byte does not match its name");
      break;
    case 4:
      if (!read_name(c, body_end, r.name, why)) o.errors.push_back(where + ": " + why);
      else if (r.length != r.name.size() + 1)
        o.errors.push_back(where + ": library length byte does not match its name");
      break;
    case 5:
      if (r.length != 4) {
        o.errors.push_back(where + ": BSS length byte " + std::to_string(r.length));
        break;
      }
      r.bss_size = c.u32();
      break;
    default:
      o.errors.push_back(where + ": unknown record type");
      break;
  }
  if ((r.type == 2 || r.type == 3 || r.type == 7) && r.name.size() > KLX_READ_NAME_MAX)
    o.errors.push_back(where + ": symbol name longer than 32 characters");
  // Parsing resumes where the length byte says, whatever the case above consumed, so one faulty
  // body does not shift the records after it.
  c.pos = body_end;
  o.records.push_back(r);
}

static void check_references(klx_object& o) {
  std::map<uint16_t, uint32_t> length_of;  // segment number -> length
  for (const klx_segment_image& s : o.segments) {
    if (length_of.count(s.number))
      o.errors.push_back("segment number " + std::to_string(s.number) + " written twice");
    length_of[s.number] = static_cast<uint32_t>(s.bytes.size());
  }
  if (o.segments.size() < 2 || o.segments[0].number != 0 || o.segments[1].number != 1)
    o.errors.push_back("the first two segments are not numbers 0 and 1");
  // This has to run before .bss is entered in the map below, or every file would seem to have
  // contents there.
  if (length_of.count(KLX_READ_BSS_NUMBER)) o.errors.push_back("segment 2 (.bss) has contents");

  uint32_t bss_size = 0;
  // Imports are collected in a pass of their own because a relocation may stand before the import
  // it refers to.
  std::set<uint16_t> imported;
  for (size_t i = 0; i < o.records.size(); ++i) {
    const klx_record& r = o.records[i];
    if (r.type == 5) {
      if (i + 1 != o.records.size()) o.errors.push_back("BSS record is not the last record");
      bss_size = r.bss_size;
      if (r.bss_size == 0) o.errors.push_back("BSS record of size 0");
    }
    if (r.type == 2 || r.type == 7) imported.insert(r.segment);
  }
  // From here on .bss is a known segment, of size 0 without a BSS record, so exports from it and
  // references to it can be checked like others.
  length_of[KLX_READ_BSS_NUMBER] = bss_size;

  std::map<uint16_t, std::vector<std::pair<uint32_t, uint32_t>>> fields;
  for (const klx_record& r : o.records) {
    std::string where = "record type " + std::to_string(r.type) + " `" + r.name + "'";
    if (r.type == 3) {
      // An offset equal to the length passes, since a label may stand just after the last byte.
      auto s = length_of.find(r.segment_byte);
      if (s == length_of.end())
        o.errors.push_back(where + ": export from unknown segment " + std::to_string(r.segment_byte));
      else if (r.offset > s->second)
        o.errors.push_back(where + ": export offset beyond its segment");
    }
    if (r.type != 1 && r.type != 6) continue;
    bool relative = r.segment_byte >= KLX_READ_RELATIVE_FLAG;
    // Byte 65 is a relative field in segment 1: 65 & 63 = 1.
    uint16_t number = static_cast<uint16_t>(r.segment_byte & (KLX_READ_RELATIVE_FLAG - 1));
    where = "relocation at " + std::to_string(r.offset) + " in segment " + std::to_string(number);
    if (relative && r.type == 6) o.errors.push_back(where + ": relative segment relocation");
    if (r.width != 1 && r.width != 2 && r.width != 4)
      o.errors.push_back(where + ": width " + std::to_string(r.width));
    if (relative && r.width == 1) o.errors.push_back(where + ": 1-byte relative field");
    auto s = length_of.find(number);
    // The map knows .bss by now, but it has no bytes in the file that a relocation could patch.
    if (s == length_of.end() || number == KLX_READ_BSS_NUMBER) {
      o.errors.push_back(where + ": no such segment with contents");
    } else if (uint64_t{r.offset} + r.width > s->second) {
      o.errors.push_back(where + ": field runs past the segment");
    } else {
      fields[number].push_back({r.offset, r.offset + r.width});
    }
    if (!length_of.count(r.referenced) && !imported.count(r.referenced))
      o.errors.push_back(where + ": refers to segment " + std::to_string(r.referenced) +
                         ", neither a segment nor an import");
  }
  // Once the fields are sorted by start, comparing neighbours is enough to tell whether a segment
  // has an overlap. Ends are exclusive, so fields 10 to 14 and 14 to 16 may touch.
  for (auto& [number, list] : fields) {
    std::sort(list.begin(), list.end());
    for (size_t i = 1; i < list.size(); ++i)
      if (list[i].first < list[i - 1].second)
        o.errors.push_back("overlapping relocated fields in segment " + std::to_string(number));
  }
}

// Walks the file with one cursor, gives the header records a second one that stops at the header's
// end, and cross-checks everything last. Most faults are collected while reading goes on; a bad
// signature or a header length past the file returns at once, without the cross-check.
klx_object klx_read(const std::vector<uint8_t>& file) {
  klx_object o;
  if (file.size() < 14 || std::string(file.begin(), file.begin() + 6) != "KELUX2") {
    o.errors.push_back("no KELUX2 signature");
    return o;
  }
  cursor c{file, 6, file.size()};
  o.object_length = c.u32();
  if (o.object_length != file.size() - 10)
    o.errors.push_back("object length " + std::to_string(o.object_length) + ", but " +
                       std::to_string(file.size() - 10) + " bytes follow it");
  o.header_length = c.u32();
  if (!c.take(o.header_length)) {
    o.errors.push_back("header length runs past the file");
    return o;
  }

  cursor h{file, c.pos, c.pos + o.header_length};
  while (h.pos < h.end) {
    if (!h.take(2)) {
      o.errors.push_back("header ends inside a record");
      break;
    }
    parse_record(o, h, h.pos);
  }
  // The stated length decides where the segments start, even if the record loop stopped early.
  c.pos += o.header_length;

  for (;;) {
    if (!c.take(10)) {
      o.errors.push_back("file ends without the end marker");
      break;
    }
    size_t at = c.pos;
    klx_segment_image s;
    s.type = c.u16();
    s.number = c.u16();
    s.reserved = c.u16();
    uint32_t length = c.u32();
    // All four fields must be zero. An empty .text also has number 0, but its type of 1 keeps it
    // from being taken for the end marker.
    if (s.type == 0 && s.number == 0 && s.reserved == 0 && length == 0) {
      if (c.pos != file.size())
        o.errors.push_back(std::to_string(file.size() - c.pos) + " bytes after the end marker");
      break;
    }
    if (!c.take(length)) {
      o.errors.push_back("segment at " + hex_offset(at) + " runs past the file");
      break;
    }
    s.bytes.assign(file.begin() + static_cast<long>(c.pos),
                   file.begin() + static_cast<long>(c.pos + length));
    c.pos += length;
    o.segments.push_back(std::move(s));
  }
  check_references(o);
  return o;
}

// A failed open is reported through errors, like a format fault, so callers have one place to
// look.
klx_object klx_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    klx_object o;
    o.errors.push_back("cannot open " + path);
    return o;
  }
  return klx_read(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// Returns the first match, or null if there is none. The pointer goes into segments and lasts no
// longer than this object's vector stays unchanged.
const klx_segment_image* klx_object::segment(uint16_t number) const {
  for (const klx_segment_image& s : segments)
    if (s.number == number) return &s;
  return nullptr;
}

std::vector<const klx_record*> klx_object::of_type(uint8_t type) const {
  std::vector<const klx_record*> found;
  for (const klx_record& r : records)
    if (r.type == type) found.push_back(&r);
  return found;
}
