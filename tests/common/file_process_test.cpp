/*
 * Exercises atomic file replacement, chunked reading and process spawning against the real file
 * system and real programs. Each file test starts from an empty folder and reads content, mode
 * bits and directory entries back with the fixture's own helpers. The process tests need printf,
 * sh and true to be installed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/atomic_file.hpp"
#include "common/file_descriptor.hpp"
#include "common/process.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal below clears what an earlier run with the same id left.
    dir_ = fs::temp_directory_path() / ("qlr_atomic_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode(const fs::path& p) {
    // lstat looks at a link itself, not at its target. The zeroed struct makes a failed call read
    // as mode 0.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  fs::path dir_;
};

TEST_F(AtomicFile, ReplacesContentWithRequestedModeAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "prefs.json";
  ASSERT_TRUE(write_file_atomic(target, "first", FileAccess::Private).ok());
  EXPECT_EQ(mode(target), 0600u);
  // The explicit length carries the zero byte, where a plain literal would end at "sec". The mode
  // must also go from 0600 to 0644, so the old file's mode may not be inherited.
  ASSERT_TRUE(write_file_atomic(target, std::string("sec\0nd", 6), FileAccess::Shared).ok());
  EXPECT_EQ(read(target), std::string("sec\0nd", 6));
  EXPECT_EQ(mode(target), 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReplacesALinkNotItsTargetAndFailsCleanly) {
  const fs::path outside = dir_ / "outside.txt";
  ASSERT_TRUE(write_file_atomic(outside, "keep").ok());
  const fs::path link = dir_ / "link.txt";
  fs::create_symlink(outside, link);
  ASSERT_TRUE(write_file_atomic(link, "new").ok());
  EXPECT_EQ(read(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "new");

  auto missing = write_file_atomic(dir_ / "no_such_folder" / "x.json", "data");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no_such_folder"), std::string::npos);
  // A folder in the way of the rename: the write fails and removes its temporary file.
  fs::create_directories(dir_ / "taken" / "child");
  EXPECT_FALSE(write_file_atomic(dir_ / "taken", "data").ok());
  // The three entries are outside.txt, link.txt and taken.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(AtomicFile, ChunkedReadsSeeTheWholeFileStopWhenToldAndReportErrors) {
  const std::string bytes(200 * 1024 + 7, 'q');  // several chunks and a short last one
  ASSERT_TRUE(write_file_atomic(dir_ / "big", bytes).ok());
  int raw = -1;
  {
    const FileDescriptor fd(::open((dir_ / "big").c_str(), O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    ASSERT_GE(raw, 0);
    std::string got;
    int calls = 0;
    EXPECT_TRUE(read_chunks(fd.get(), [&](std::string_view chunk) {
      ++calls;
      got.append(chunk);
      return true;
    }));
    EXPECT_EQ(got, bytes);
    EXPECT_GT(calls, 1);
    // The first pass left the offset at the end of the file; without the rewind the callback would
    // see no chunk.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
    calls = 0;
    // Returns true at the first chunk (1 < 2) and false at the second, which ends the read.
    EXPECT_FALSE(read_chunks(fd.get(), [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed at the end of its scope";
  // The fcntl probe above already left EBADF in errno, so it is cleared to show that read_chunks
  // sets it.
  errno = 0;
  EXPECT_FALSE(read_chunks(-1, [](std::string_view) { return true; }));
  EXPECT_EQ(errno, EBADF);
}

TEST(SpawnProcess, ArgumentsArriveUnchangedAndStatusIsReported) {
  // printf repeats its format for each argument, so "|" marks where each one ended. A shell in
  // between would have expanded $HOME.
  auto r = spawn_process({"printf", "%s|", "a b", "$HOME", "'; rm -rf x"}, {.capture_stdout = true});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->output, "a b|$HOME|'; rm -rf x|");
  EXPECT_EQ(r->exit_status, 0);
  auto status = spawn_process({"sh", "-c", "exit 3"});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->exit_status, 3);
  auto killed = spawn_process({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->exit_status, 128 + 9);
  auto missing = spawn_process({"qlr-no-such-program-here"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("qlr-no-such-program-here"), std::string::npos);
  EXPECT_FALSE(spawn_process({}).ok());
  EXPECT_TRUE(spawn_process({"true"}, {.wait = false}).ok());
}

}  // namespace
}  // namespace qlr
