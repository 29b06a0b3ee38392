// DB, DW, DD, DQ, DT and INCBIN.

#include "encoder/data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/corelib.h"
#include "core/input_files.h"
#include "frontend/mnemonics.h"
#include "encoder/program.h"
#include "frontend/parser.h"
#include "listing/listing.h"
#include "core/format_interface.h"

// Longest INCBIN file name kept.
inline constexpr int INCBIN_NAME_MAX = 259;
// Bytes read from the file at a time, and so the size of the stack buffer in assemble_incbin.
inline constexpr int INCBIN_CHUNK = 2048;

// Falls back to the core library's reporter when the encoder has none set, so callers can use the
// result without a null check.
static report_fn reporter() {
  return encoder_current.report ? encoder_current.report : corelib_report();
}

// Without a listing this and listing_down do nothing, so callers need not test for one; each level
// raised here has to be lowered again with the same kind.
static void listing_up(int kind) {
  if (encoder_current.listing) encoder_current.listing->listing_level_up(kind);
}

static void listing_down(int kind) {
  if (encoder_current.listing) {
    encoder_current.listing->listing_level_down(kind);
  }
}

// Rounds n up to a whole number of elements: 5 bytes at width 4 give (5 + 3) / 4 * 4 = 8, while 8
// stays 8.
static int64_t padded(int64_t n, int width) {
  return (n + width - 1) / width * width;
}

// Has to agree with how far data_copy moves its position, or offsets after the line would shift.
// Both count an empty string or an item of another kind as nothing. Example: dw 1, "abc" takes 2 +
// 4 = 6 bytes.
int64_t data_copy_size(const instruction* ins) {
  const int width = data_element_width(ins->mnemonic);
  int64_t total = 0;
  for (const data_item* item = ins->data_items; item; item = item->next) {
    if (item->kind == DI_NUMBER) {
      total += width;
    } else if (item->kind == DI_STRING && item->text_len > 0) {
      total += padded(item->text_len, width);
    }
  }
  return total;
}

bool line_size_fits_checked(int64_t copy_size, int times) {
  // Dividing the limit, rather than multiplying the size, keeps the test itself from overflowing;
  // times > 0 also guards the division. A zero count passes.
  if (times > 0 && copy_size > LINE_SIZE_MAX / times) {
    reporter()(SEV_ERROR, "line size exceeds 2 GB");
    return false;
  }
  // The product cannot overflow here, since the test above has bounded it by LINE_SIZE_MAX. 4096
  // bytes repeated 65536 times is exactly 256 MB and still fits; one more copy does not.
  if (times > 1 && copy_size * times > TIMES_OUTPUT_MAX) {
    reporter()(SEV_ERROR, "TIMES output of this line exceeds 256 MB");
    return false;
  }
  return true;
}

// Offsets wrap at 32 bits rather than overflow.
static int32_t offset_plus(int32_t offset, int64_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(offset) +
                              static_cast<uint32_t>(n));
}

// Bytes of neighbouring items without relocations, sent in one output
// call where the format allows it; one call per item otherwise.
class raw_run {
 public:
  // With join false nothing is ever buffered: add sends its bytes at once and flush finds nothing
  // to do.
  raw_run(int32_t segment, bool join) : segment_(segment), join_(join) {}

  bool joining() const { return join_; }
  int32_t segment() const { return segment_; }

  // The buffer records only the position of its first byte, so each add must continue where the
  // last one ended. A caller that skips bytes or emits something itself has to flush first.
  void add(int32_t pos, const void* bytes, uint32_t n) {
    if (!join_ || n > sizeof buffer_ - used_) {
      flush();
      // Bytes that would fill the buffer or more go out directly, after the flush above has sent
      // what came before them.
      if (!join_ || n >= sizeof buffer_) {
        emit_output(pos, segment_, bytes, OUT_RAWDATA | n, NO_SEG, NO_SEG);
        return;
      }
    }
    if (used_ == 0) start_ = pos;
    memcpy(buffer_ + used_, bytes, n);
    used_ += n;
  }

  // The same as count calls of add with n bytes each, the next copy at
  // the end of the last.
  void add_copies(int32_t pos, const uint8_t* bytes, uint32_t n, int count) {
    // Zero-length copies must not reach the division below, and a copy as large as the buffer
    // would gain nothing from being gathered.
    if (!join_ || n == 0 || n >= sizeof buffer_) {
      for (; count > 0; --count) {
        add(pos, bytes, n);
        pos = offset_plus(pos, n);
      }
      return;
    }
    while (count > 0) {
      // Makes room for at least one whole copy. As n is smaller than the buffer, fit is then 1 or
      // more and the loop advances each time.
      if (n > sizeof buffer_ - used_) flush();
      if (used_ == 0) start_ = pos;
      // Whole copies only: 100 free bytes and n = 3 give 33 copies, and the last byte stays unused
      // until the flush.
      uint32_t fit = (static_cast<uint32_t>(sizeof buffer_) - used_) / n;
      if (fit > static_cast<uint32_t>(count)) fit = static_cast<uint32_t>(count);
      uint8_t* to = buffer_ + used_;
      const uint32_t total = fit * n;
      if (n == 1) {
        memset(to, bytes[0], total);
      } else {
        // Doubling what is already there: a call per doubling, not per copy.
        memcpy(to, bytes, n);
        // Source and target never overlap, because more is at most done. With n = 4 and total =
        // 20, done goes 4, 8, 16, 20, the last step copying only the 4 bytes still due.
        for (uint32_t done = n; done < total;) {
          const uint32_t more = done < total - done ? done : total - done;
          memcpy(to + done, to, more);
          done += more;
        }
      }
      used_ += total;
      pos = offset_plus(pos, total);
      count -= static_cast<int>(fit);
    }
  }

  void flush() {
    if (used_ == 0) return;
    emit_output(start_, segment_, buffer_, OUT_RAWDATA | used_, NO_SEG, NO_SEG);
    used_ = 0;
  }

 private:
  int32_t segment_;
  bool join_;
  int32_t start_ = 0;
  uint32_t used_ = 0;
  uint8_t buffer_[DATA_RUN_BYTES];
};

// Emits one copy of the line and leaves pos just behind it. Whatever cannot go through the run is
// preceded by a flush, which keeps the output in order and lets the next run start at its own
// position.
static void data_copy(raw_run& run, int32_t& pos, const instruction* ins) {
  static const uint8_t zeros[10] = {};
  const int width = data_element_width(ins->mnemonic);
  for (const data_item* item = ins->data_items; item; item = item->next) {
    if (item->kind == DI_NUMBER) {
      const bool plain = item->segment == NO_SEG && item->wrt == NO_SEG;
      if (width == 1) {
        if (item->segment != NO_SEG) {
          // The failed item leaves a gap of one byte, so the bytes before and after it must not
          // share a run.
          run.flush();
          reporter()(SEV_ERROR, "one-byte relocation attempted");
        } else {
          // Keeps the low byte only: 300 is stored as 44.
          const uint8_t byte = static_cast<uint8_t>(item->offset);
          run.add(pos, &byte, 1);
        }
      } else if ((width == 2 || width == 4) && plain && run.joining()) {
        // Written out low byte first, whatever the host's byte order; dw uses just the first two
        // bytes, so 0x12345 becomes 45 23.
        const uint32_t value = static_cast<uint32_t>(item->offset);
        const uint8_t bytes[4] = {static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 24)};
        run.add(pos, bytes, static_cast<uint32_t>(width));
      } else if (width == 2 || width == 4) {
        run.flush();
        const int32_t value = item->offset;
        emit_output(pos, run.segment(), &value,
                    OUT_ADDR | static_cast<uint32_t>(width), item->segment,
                    item->wrt);
      } else if (width == 8 && encoder_current.bits == 64) {
        // One 64-bit address or number; the output format takes it or not.
        run.flush();
        const int64_t value = item->offset;
        emit_output(pos, run.segment(), &value, OUT_ADDR | 8,
                    item->segment, item->wrt);
      } else {
        run.flush();
        reporter()(SEV_ERROR, "integer supplied to a D%c instruction",
                   width == 8 ? 'Q' : 'T');
      }
      // Moves on even after an error, as data_copy_size counts the element either way.
      pos = offset_plus(pos, width);
    } else if (item->kind == DI_STRING && item->text_len > 0) {
      run.add(pos, item->text, static_cast<uint32_t>(item->text_len));
      pos = offset_plus(pos, item->text_len);
      const int pad = static_cast<int>(padded(item->text_len, width) -
                                       item->text_len);
      if (pad > 0) {
        run.add(pos, zeros, static_cast<uint32_t>(pad));
        pos = offset_plus(pos, pad);
      }
    }
  }
}

// In 64-bit code a number may not fit dw/dd even as the 32-bit number that
// 16/32-bit code would have read; said once per line, not per copy.
static void data_bounds_warnings(const instruction* ins) {
  const int width = data_element_width(ins->mnemonic);
  if (encoder_current.bits != 64 || (width != 2 && width != 4)) return;
  for (const data_item* item = ins->data_items; item; item = item->next) {
    // A relocated value is not final yet, so its range says nothing here.
    if (item->kind != DI_NUMBER || item->segment != NO_SEG || item->wrt != NO_SEG)
      continue;
    // Accepts signed and unsigned 32-bit readings alike, for dw too: dw 70000 passes this test, dw
    // 0x100000000 does not.
    if (item->offset < INT32_MIN || item->offset > static_cast<int64_t>(UINT32_MAX))
      reporter()(SEV_WARNING | diag_class(WARN_NUMBER_OVERFLOW), "%s",
                 width == 2 ? "word value exceeds bounds" : "dword value exceeds bounds");
  }
}

void assemble_data(int32_t segment, int32_t offset, const instruction* ins,
                   int times) {
  data_bounds_warnings(ins);
  out_format* ofmt = encoder_current.ofmt;
  // Joining is the output format's choice for this segment; without a format each item is sent
  // separately.
  raw_run run(segment, ofmt && ofmt->fmt_joins_rawdata(segment));
  int32_t pos = offset;
  // A line that is one run of bytes (a string that needs no padding, or the
  // parser's whole line) repeats those bytes as they are.
  const data_item* first = ins->data_items;
  const bool one_run = first && !first->next && first->kind == DI_STRING &&
                       first->text && first->text_len > 0 &&
                       first->text_len % data_element_width(ins->mnemonic) == 0;
  for (int copy = 0; copy < times; copy++) {
    // Copy 0 has gone through data_copy and pos stands behind it, so the remaining times - 1
    // copies can be added in one call.
    if (one_run && copy == 1) {
      run.add_copies(pos, reinterpret_cast<const uint8_t*>(first->text),
                     static_cast<uint32_t>(first->text_len), times - 1);
      break;
    }
    data_copy(run, pos, ins);
    // The listing takes the first copy at the line's own level.
    if (copy == 0 && times > 1) {
      // Sends the first copy before the level rises; left in the buffer, it would go out together
      // with the repeated ones.
      run.flush();
      listing_up(LIST_LEVEL_TIMES);
    }
  }
  // Must come before the level is lowered, so that the last buffered copies still count as TIMES
  // output.
  run.flush();
  if (times > 1) listing_down(LIST_LEVEL_TIMES);
}

// Filled by incbin_open. After success the caller owns file and must close it; after failure file
// is null.
struct incbin_source {
  FILE* file = nullptr;
  char name[INCBIN_NAME_MAX + 1] = "";
  int64_t start = 0;
  int64_t usable = 0;
};

// Opens the file named by the first item and works out the bytes to copy.
static bool incbin_open(const instruction* ins, incbin_source* src,
                        bool final_pass) {
  const data_item* name_item = ins->data_items;
  if (!name_item || name_item->kind != DI_STRING) return false;
  const size_t n = name_item->text_len < 0 ? 0
                   : name_item->text_len > INCBIN_NAME_MAX
                       ? INCBIN_NAME_MAX
                       : static_cast<size_t>(name_item->text_len);
  if (n) memcpy(src->name, name_item->text, n);
  src->name[n] = '\0';

  // -1 stands for no length given, which is why a negative length from the source line has to be
  // rejected separately.
  int64_t limit = -1;
  if (const data_item* second = name_item->next) {
    if (second->kind == DI_NUMBER) src->start = second->offset;
    if (const data_item* third = second->next) {
      if (third->kind == DI_NUMBER) {
        limit = third->offset;
        if (limit < 0) {
          reporter()(SEV_ERROR, "`incbin': length %ld is negative",
                     static_cast<long>(limit));
          return false;
        }
      }
    }
  }
  if (src->start < 0) {
    reporter()(SEV_ERROR, "`incbin': start offset %ld is negative",
               static_cast<long>(src->start));
    return false;
  }

  errno = 0;
  // An empty file also gives EOF but sets no error flag, so it is accepted with nothing to copy.
  // The byte consumed by the probe does not matter, as later steps seek explicitly.
  src->file = fopen(src->name, "rb");
  // A directory opens, but cannot be read.
  if (src->file && fgetc(src->file) == EOF && ferror(src->file)) {
    // fclose may change errno, so the reason for the failed read is kept across it.
    int reason = errno;
    fclose(src->file);
    src->file = nullptr;
    errno = reason;
  }
  if (!src->file) {
    diag_attach_reason(src->name, errno);
    reporter()(SEV_ERROR, "`incbin': unable to open file `%s'", src->name);
    return false;
  }
  // No output of the run may be written over it.
  input_file_note(src->name, src->file);
  long length = -1;
  if (fseek(src->file, 0, SEEK_END) == 0) length = ftell(src->file);
  if (length < 0) {
    reporter()(SEV_ERROR, "`incbin': unable to seek on file `%s'", src->name);
    fclose(src->file);
    src->file = nullptr;
    return false;
  }
  // A start exactly at the end is no reason for a warning; it simply leaves 0 usable bytes.
  if (src->start > length) {
    // Nothing lies beyond the end: the line takes no room.
    if (final_pass) {
      reporter()(SEV_WARNING,
                 "`incbin': start offset %ld lies beyond the end of file `%s'",
                 static_cast<long>(src->start), src->name);
    }
    src->usable = 0;
  } else {
    src->usable = length - src->start;
  }
  // The length can only shorten the range: 1000 bytes from start 900 leave 100, so a length of 50
  // gives 50 and one of 200 still gives 100.
  if (limit >= 0 && limit < src->usable) src->usable = limit;
  return true;
}

int64_t incbin_size(const instruction* ins, bool final_pass) {
  incbin_source src;
  if (!incbin_open(ins, &src, final_pass)) return -1;
  fclose(src.file);
  return src.usable;
}

int64_t assemble_incbin(int32_t segment, int32_t offset,
                        const instruction* ins, int times) {
  incbin_source src;
  if (!incbin_open(ins, &src, true)) return -1;
  // Checked before anything is emitted, so a line that is too large produces no output at all.
  if (!line_size_fits(src.usable, times)) {
    fclose(src.file);
    return -1;
  }
  listing_up(LIST_LEVEL_INCBIN);
  uint8_t buffer[INCBIN_CHUNK];
  bool reading = src.usable > 0;
  for (int copy = 0; copy < times && reading; copy++) {
    // Needed for every copy: incbin_open leaves the file at its end, and so may the copy before.
    if (fseek(src.file, static_cast<long>(src.start), SEEK_SET) != 0) {
      reporter()(SEV_ERROR, "`incbin': unable to seek on file `%s'", src.name);
      break;
    }
    for (int64_t left = src.usable; left > 0;) {
      const size_t want =
          left > INCBIN_CHUNK ? INCBIN_CHUNK : static_cast<size_t>(left);
      const size_t got = fread(buffer, 1, want, src.file);
      // The length was measured at opening, so running dry early means a read error or a file that
      // has since shrunk. Clearing reading also stops the remaining copies, which would repeat the
      // message.
      if (got == 0) {
        reporter()(SEV_ERROR, "`incbin': unexpected EOF while reading file `%s'",
                   src.name);
        reading = false;
        break;
      }
      emit_output(offset, segment, buffer,
                  OUT_RAWDATA | static_cast<uint32_t>(got), NO_SEG, NO_SEG);
      // Counts what was really read, so a short read just leads to another round.
      left -= static_cast<int64_t>(got);
    }
  }
  listing_down(LIST_LEVEL_INCBIN);
  if (times > 1) {
    listing_up(LIST_LEVEL_TIMES);
    listing_down(LIST_LEVEL_TIMES);
  }
  fclose(src.file);
  return src.usable * times;
}
