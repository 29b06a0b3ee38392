// Files the driver opens or deletes on the user's behalf: an error stream
// replaced by a later option is closed, and a failed run deletes only what
// it may have written itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "driver/options.h"
#include "output/formats.h"
#include "tests/driver/driver_harness.h"

namespace fs = std::filesystem;

namespace {

// Runs its tests inside a scratch working directory and checks their effects on open descriptors
// and on disk. One test counts the entries of /proc/self/fd around the parsing of repeated -E
// options; the other hands remove_written_file several kinds of path and looks at what remains.
// The relative names work because SetUp changes directory first.
int open_descriptors() {
  int n = 0;
  // The iterator's own descriptor is counted too, equally in every call, so comparing two counts
  // stays exact.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vekt_streams_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out before deleting, so the process is not left in a removed directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

TEST_F(Scratch, ErrorStreamReplacedByALaterOptionIsClosed) {
  report_capture capture;
  options_reset(formats_init(report_diagnostic));
  int before = open_descriptors();
  std::vector<std::string> args = {"vekt", "-E", "a.txt", "-E", "b.txt", "-E", "c.txt", "-s", "x.asm"};
  std::vector<char*> argv;
  // The pointers refer into args, which must stay unresized during parsing.
  for (auto& a : args) argv.push_back(a.data());
  parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(diag_stream(), stdout);
  EXPECT_EQ(open_descriptors(), before);
  diag_set_stream(nullptr);
}

TEST_F(Scratch, OnlyRegularFilesAndLinksAreDeleted) {
  std::ofstream("plain.bin") << "x";
  std::ofstream("target.bin") << "y";
  fs::create_symlink("target.bin", "link.bin");
  ASSERT_EQ(mkfifo("pipe.bin", 0600), 0);
  fs::create_directory("dir.bin");

  remove_written_file("plain.bin");
  remove_written_file("link.bin");
  remove_written_file("pipe.bin");
  remove_written_file("dir.bin");
  remove_written_file("missing.bin");
  remove_written_file("");
  remove_written_file(nullptr);

  EXPECT_FALSE(fs::exists("plain.bin"));
  // symlink_status inspects the link itself; a plain exists would also report false for a link
  // left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status("link.bin")));
  EXPECT_TRUE(fs::exists("target.bin"));  // the link went, not what it names
  EXPECT_TRUE(fs::is_fifo("pipe.bin"));
  EXPECT_TRUE(fs::is_directory("dir.bin"));
}

}  // namespace
