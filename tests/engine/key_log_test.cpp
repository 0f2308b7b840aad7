/*
 * Exercises the key log, whose writer thread appends engine events to a text file, and the switch
 * that turns it on. The file-based tests give a writer its own temporary directory, post lines and
 * call flush before they look at the file, because the writing happens on another thread. The last
 * test calls the free logging functions with the environment variable unset and expects that no
 * log comes into being.
 */
#include "engine/key_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/harness.hpp"
#include "engine/telemetry.hpp"
#include "files/hostile_files.hpp"

namespace qlr::engine {
namespace {

namespace fs = std::filesystem;
using testing::OfflineEngine;

/// A writer on a fresh file of its own.
struct LogFixture {
  // Process id and counter together keep directories apart across parallel runs and within one
  // process. `dir` must stay declared before `file`, which is built from it.
  fs::path dir = fs::temp_directory_path() /
                 ("qlr-key-log-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
  fs::path file = dir / "keys.log";
  LogFixture() { fs::create_directories(dir); }
  ~LogFixture() { fs::remove_all(dir); }
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::vector<std::string> lines() const {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(KeyLog, SwitchIsOnForAnyValidUtf8Value) {
  struct Case {
    const char* value;
    bool on;
  };
  // Unset is off, yet an empty value and 0 are on. Of the last three, 0xFF occurs in no UTF-8
  // text, 0xC3 lacks its second byte, and ED A0 80 encodes a surrogate, which UTF-8 forbids.
  const Case cases[] = {{nullptr, false},   {"", true},      {"0", true},     {"yes", true},
                        {"\xC3\xA9", true}, {"\xFF", false}, {"\xC3", false}, {"\xED\xA0\x80", false}};
  for (const Case& c : cases)
    EXPECT_EQ(read_debug_keys_switch(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST(KeyLog, EngineLinesArriveThroughTheWriterThread) {
  LogFixture f;
  OfflineEngine host(48000.0f);
  SynthEngine& e = host.engine();
  // Joins oscillator 0, which is on from the start, hence true, false, true, false in the expected
  // NoteOn line.
  e.quick_set[2].enabled = true;
  host.note_on(0, 64, 0.5f);
  host.render(64);
  {
    KeyLogWriter log(f.file.string());
    log_engine_message(log, 3);
    log_engine_message(log, 2);
    log_engine_message(log, 8);
    log_note_on(log, e, 60, 0.8f * 0.6f);
    log_voice_sweep(log, e, 7);
    log.flush();
    EXPECT_EQ(log.posted(), 5u);
  }
  const std::vector<std::string> want = {
      "ENGINE msg=ReloadFullState",
      "ENGINE msg=other",
      "ENGINE msg=PreviewNote",
      "ENGINE NoteOn key=60 vel=0.48 fixed=false enabled=[true, false, true, false]",
      "ENGINE sweep count=7 v60=false v64=true lvl64=" +
          [&] {
            char t[32];
            // Read from the engine itself, which has rendered nothing since the sweep was logged,
            // so the expectation holds whatever the envelope's shape.
            std::snprintf(t, sizeof t, "%.3f", static_cast<double>((*e.voices)[64][0][0].stage_level));
            return std::string(t);
          }(),
  };
  EXPECT_EQ(f.lines(), want);
}

TEST(KeyLog, FileIsPrivateRecreatedAfterDeletionAndNeverFollowsALink) {
  LogFixture f;
  KeyLogWriter log(f.file.string());
  log.post("first");
  log.flush();
  struct stat st {};
  ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::remove(f.file);
  // The writer has to reopen by path here: through the old handle the line would go to the
  // unlinked file.
  log.post("second");
  log.flush();
  EXPECT_EQ(f.lines(), std::vector<std::string>{"second"});

  const fs::path target = f.dir / "target";
  std::ofstream(target) << "";
  fs::remove(f.file);
  fs::create_symlink(target, f.file);
  log.post("third");
  log.flush();
  EXPECT_EQ(fs::file_size(target), 0u);
}

// The writer thread is joined at exit: a log file it waited for (a FIFO) would keep the process from
// ever ending. No edge file holds it; a 2 GB log is appended to, the others lose the line.
TEST(KeyLog, EdgeFilesInPlaceOfTheLogNeverHoldTheWriter) {
  for (const qlr::testing::HostileFile& edge : qlr::testing::hostile_edge_files()) {
    SCOPED_TRACE(edge.name);
    LogFixture f;
    qlr::testing::make_hostile_file(f.file, edge.kind);
    EXPECT_TRUE(qlr::testing::finishes_in_child([&] {
      KeyLogWriter log(f.file.string());
      log.post("edge");
      log.flush();
      return true;
    }));
    if (edge.kind == qlr::testing::HostileKind::kSparse2G) {
      // The existing 2147483648 bytes plus four letters and a newline make 2147483653.
      EXPECT_EQ(fs::file_size(f.file), (std::uintmax_t{2} << 30) + 5);
    }
  }
}

TEST(KeyLog, NothingIsLoggedWithoutTheVariable) {
  if (std::getenv("QLR2_DEBUG_KEYS") != nullptr) GTEST_SKIP() << "the log switch is set for this run";
  EXPECT_FALSE(debug_keys_enabled());
  OfflineEngine host(48000.0f);
  host.engine().quick_set[0].enabled = true;
  host.note_on(0, 60);
  host.render(256);
  publish_engine_state(host.engine(), 0.0f, 0.0f);
  log_engine_message(3);
  log_note_on(host.engine(), 60, 1.0f);
  debug_key_log_line("x");
  EXPECT_EQ(debug_key_log(), nullptr);
}

}  // namespace
}  // namespace qlr::engine
