// The LADsoft debug format of the IEEE-695 writer: a line record in the
// "??LINE" section for every output call, local symbols with their types
// and array types.  Its state lives in the writer, which writes it.

#include "core/settings.h"
#include "output/ieee/ieee_writer.h"

class ladsoft_debug final : public debug_format {
 public:
  ladsoft_debug() : debug_format("LADsoft Debug Records", "ladsoft") {}

  void dbg_init(out_format* ofmt, void*, FILE*, report_fn) override {
    writer = static_cast<ieee_format*>(ofmt);
    writer->ladsoft_init(settings.debug_info_wanted != 0);
  }
  void dbg_line(const char* file_name, int32_t line, int32_t segto) override {
    if (writer) writer->ladsoft_line(file_name, line, segto);
  }
  void dbg_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char*) override {
    if (writer) writer->ladsoft_symbol(name, segment, offset, is_global);
  }
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t type_word) override {
    if (writer) writer->ladsoft_type(type_word);
  }
  void dbg_output(int, void*) override {}
  void dbg_finish() override {
    if (writer) writer->ladsoft_release();
    writer = nullptr;
  }

 private:
  ieee_format* writer = nullptr;
};

debug_format* ladsoft_debug_format() {
  static ladsoft_debug format;
  return &format;
}
