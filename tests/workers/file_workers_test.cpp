/*
 * Runs the file workers against fake dialog and opener programs that record their arguments and
 * give the answer a test sets. A start function claims the process-wide busy flag and leaves the
 * work to a thread; the matching task does the work and frees the flag. Some tests call the start
 * functions and poll for the outcome, while others claim the flag by hand and call the task
 * directly, so its effects can be checked once it returns. Results are read from the parameters,
 * their generation counters, the status slots and captured stderr.
 */
#include "workers/file_workers.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "files/fake_programs.hpp"
#include "files/preset_fixtures.hpp"
#include "platform/desktop_open.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::DataFolder;
using qlr::testing::read_file;
using qlr::testing::write_file;
using qlr::testing::write_preset;
using Lines = std::vector<std::string>;

using qlr::testing::FakePrograms;

// Waits (up to 20 s, which only a broken worker reaches) for a condition a worker thread brings about.
template <typename F>
bool eventually(F&& condition) {
  // 2000 rounds of 10 ms make the 20 s; a condition that already holds returns at once, without a
  // sleep.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class FileWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake programs' folder goes first, so their names are found there before the system's
    // own. getenv may return null, from which no std::string can be built.
    env.set("PATH", fake.bin().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    load_handover().loaded_path.clear();
    tuning_save_status().clear();
  }
  void TearDown() override {
    // A program still held would keep its worker waiting and the flag set, so it is released
    // first. The slots are cleared after the flag is free, or a late worker could fill them again
    // for the next test.
    fake.release();
    EXPECT_TRUE(eventually([] { return !file_dialog_busy().load(); }));
    load_handover().loaded_host.clear();
    load_handover().loaded_path.clear();
    load_handover().missing_packages.clear();
    tuning_save_status().clear();
  }

  // Members are built in this order, and fake is given a folder inside data, so data has to stay
  // ahead of it.
  DataFolder data;
  FakePrograms fake{data.dir.path()};
  qlr::testing::ScopedEnv env;
  std::shared_ptr<SynthParams> params = params_default();
};

// Caps this process's address space a little above what it uses now: too little for the stack of
// one more thread.
void leave_no_room_for_a_thread() {
  // The first number in statm is the process's total virtual size, counted in pages.
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  // The limit is in bytes: 10,000 pages of 4096 bytes give 40,960,000, and the extra 1 MiB puts
  // the cap at 42,008,576.
  limit.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

TEST(FileWorkersWithoutThreads, AWorkerThatCannotStartFailsSoftly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators need the address space this test takes away";
#endif
  // A fresh process, so that no stack of an earlier thread is kept for reuse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lowered limit must not reach the other tests, so the body runs in a child process. There
  // the checks fold into exit code 0 or 1, and _Exit leaves without running destructors or exit
  // handlers. The pattern expects the spawn message twice on stderr, once for each start.
  EXPECT_EXIT(
      {
        leave_no_room_for_a_thread();
        const bool dialog = start_save_tuning(TuningSaveJob{"x", "x", "", std::nullopt, std::nullopt});
        const bool plain = reveal_in_file_manager(fs::path("/"));
        const std::optional<std::string> status = worker_status_text().take();
        const bool soft = !dialog && !plain && !file_dialog_busy().load() && status == kSpawnFailureText;
        std::_Exit(soft ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "failed to spawn thread\nfailed to spawn thread");
}

TEST_F(FileWorkers, OneFileDialogAtATime) {
  fake.hold();
  fake.cancel();
  ASSERT_TRUE(start_import_wav_to_osc(params, 4));
  // The worker launches the program on its own thread, so the test waits until the call is
  // recorded; the dialog is then known to be open while the next three starts are refused.
  ASSERT_TRUE(eventually([&] { return fake.calls().size() == 1; }));
  EXPECT_FALSE(open_preset_async(params));
  EXPECT_FALSE(start_save_tuning(TuningSaveJob{"x", "x", "", std::nullopt, std::nullopt}));
  EXPECT_FALSE(start_import_wav_to_osc(params, 5));
  EXPECT_TRUE(file_dialog_busy().load());
  fake.release();
  ASSERT_TRUE(eventually([] { return !file_dialog_busy().load(); }));  // cancelled: the flag is free

  ASSERT_TRUE(open_preset_async(params));
  ASSERT_TRUE(eventually([] { return !file_dialog_busy().load(); }));
  EXPECT_EQ(params->state_generation.load(), 0u);
  const auto calls = fake.calls();
  // Two calls and no more: the three refused starts never launched a program.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0],
            (Lines{"--file-selection", "--title=Import wavetable (.wav)",
                   "--filename=" + data.wavetables().string() + "/", "--file-filter=Wave | *.wav"}));
  EXPECT_EQ(calls[1],
            (Lines{"--file-selection", "--title=Load a Quillora V2 preset",
                   "--filename=" + data.presets().string() + "/", "--file-filter=Quillora Preset | *.qlr2"}));
}

TEST_F(FileWorkers, OpenPresetLoadsTheChosenFile) {
  const fs::path path = data.presets() / "Chosen.qlr2";
  write_preset(path);
  fake.answer(path.string());
  // The flag is taken by hand because the task, run here on the test's own thread, is called
  // without its start function.
  ASSERT_TRUE(claim_file_dialog());
  open_preset_dialog_task(params);
  EXPECT_FALSE(file_dialog_busy().load());
  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_EQ(load_handover().loaded_path.take().value_or(LoadedFile{}).path, path);
}

// An exit status of 5 is reported with its number, and the flag is still freed, or no later dialog
// could open.
TEST_F(FileWorkers, AFailingDialogProgramStillFreesTheFlag) {
  fake.answer("", 5);
  ASSERT_TRUE(claim_file_dialog());
  ::testing::internal::CaptureStderr();
  open_preset_dialog_task(params);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "File dialog failed: zenity ended with status 5\n");
  EXPECT_FALSE(file_dialog_busy().load());
  EXPECT_EQ(params->preset_generation.load(), 0u);
}

TEST_F(FileWorkers, KdialogWhereZenityIsMissing) {
  // This fake sits in a folder of its own, and PATH is cut down to that folder, so a lookup of
  // zenity finds nothing.
  FakePrograms only_kdialog(data.dir / "k", {"kdialog"});
  qlr::testing::ScopedEnv path_env;
  path_env.set("PATH", only_kdialog.bin().string());
  only_kdialog.cancel();
  ASSERT_TRUE(claim_file_dialog());
  open_preset_dialog_task(params);
  EXPECT_FALSE(file_dialog_busy().load());
  const auto calls = only_kdialog.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Lines{"--title", "Load a Quillora V2 preset", "--getopenfilename",
                             data.presets().string() + "/", "Quillora Preset (*.qlr2)"}));
}

TEST_F(FileWorkers, TuningSaveMessages) {
  const TuningSaveJob job{"Living", "Werckmeister III", "! anamark\n", "! scala\n", 3};
  // The chosen name's extension is swapped: Mine.txt becomes Mine.tun, and the Scala text goes
  // beside it as Mine.scl.
  fake.answer((data.scales() / "Mine.txt").string());
  ASSERT_TRUE(claim_file_dialog());
  save_tuning_task(job);
  EXPECT_FALSE(file_dialog_busy().load());
  EXPECT_EQ(read_file(data.scales() / "Mine.tun"), "! anamark\n");
  EXPECT_EQ(read_file(data.scales() / "Mine.scl"), "! scala\n");
  const auto inside = tuning_save_status().take();
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->message, "Saved · Werckmeister III (.tun + .scl) · key 3 repaired");
  EXPECT_TRUE(inside->inside_scales_folder);
  EXPECT_EQ(fake.calls().back(),
            (Lines{"--file-selection", "--title=Save the living tuning", "--save", "--confirm-overwrite",
                   "--filename=" + data.scales().string() + "/Living.tun",
                   "--file-filter=AnaMark tuning | *.tun"}));

  // Outside the Scales folder; the second message replaces the unread first one.
  fs::create_directories(data.dir / "elsewhere");
  // A name with no extension gains .tun; the save after this one aims at a folder that does not
  // exist.
  fake.answer((data.dir / "elsewhere" / "plain").string());
  save_tuning_task(TuningSaveJob{"x", "Plain", "a", std::nullopt, std::nullopt});
  fake.answer((data.dir / "missing" / "x.tun").string());
  save_tuning_task(TuningSaveJob{"x", "Lost", "a", std::nullopt, std::nullopt});
  const auto failed = tuning_save_status().take();
  EXPECT_EQ(failed->message.rfind("Save failed  ·  ", 0), 0u) << failed->message;
  EXPECT_FALSE(failed->inside_scales_folder);
  // The slot holds one message: the failure took the place of the success, so a single take
  // empties it.
  EXPECT_FALSE(tuning_save_status().take());
  EXPECT_EQ(read_file(data.dir / "elsewhere" / "plain.tun"), "a");

  // Something is already under the Scala file's name, which the dialog never showed: it stays, the
  // message says so and the chosen .tun file is written.
  fs::create_directories(data.dir / "elsewhere" / "both.scl");
  fake.answer((data.dir / "elsewhere" / "both.tun").string());
  save_tuning_task(job);
  EXPECT_EQ(tuning_save_status().take()->message,
            "Saved · Werckmeister III (.tun) · key 3 repaired · both.scl already exists: left as it is");
  EXPECT_EQ(read_file(data.dir / "elsewhere" / "both.tun"), "! anamark\n");
  EXPECT_TRUE(fs::is_directory(data.dir / "elsewhere" / "both.scl"));

  fake.cancel();
  save_tuning_task(job);
  EXPECT_FALSE(tuning_save_status().take());
  EXPECT_FALSE(file_dialog_busy().load());
}

// Target 5 lands in custom_wavetables[1], 7 in [3] and 4 in [0], so an oscillator's index is the
// number less 4, while 2 goes to LFO slot 2. Each successful import moves state_generation by one.
TEST_F(FileWorkers, WavImports) {
  const fs::path glass = data.wavetables() / "Pads" / "Glass.wav";
  write_file(glass, qlr::testing::wav_bytes(4096));
  import_wavetable_drop_task(glass, params, 5);
  QuilloraState s = params->engine_state.copy();
  EXPECT_EQ(params->state_generation.load(), 1u);
  ASSERT_TRUE(s.custom_wavetables[1]);
  EXPECT_EQ(s.custom_wavetables[1]->size(), 4096u);
  EXPECT_EQ(s.custom_wavetable_names[1], "Glass");
  EXPECT_EQ(s.custom_wavetable_paths[1], "Pads/Glass.wav");

  const fs::path bare = data.dir / "Glassy";
  write_file(bare, qlr::testing::wav_bytes(100));
  // A reference handed in is stored as given, even though the file itself lies elsewhere; the
  // browser import after it has none to store.
  import_wavetable_task(bare, std::string("stored/ref.wav"), params, 2);
  import_wavetable_browser_task(bare, std::nullopt, params, 7);
  s = params->engine_state.copy();
  EXPECT_EQ(params->state_generation.load(), 3u);
  EXPECT_EQ(s.lfo_wavetable_names[2], "Glassy");
  EXPECT_EQ(s.lfo_wavetable_paths[2], "stored/ref.wav");
  EXPECT_EQ(s.custom_wavetable_names[3], "Glassy");
  EXPECT_FALSE(s.custom_wavetable_paths[3]);  // outside the Wavetables folder: no reference

  const fs::path short_file = data.dir / "short.wav";
  write_file(short_file, qlr::testing::wav_bytes(7));
  ::testing::internal::CaptureStderr();
  import_wavetable_drop_task(short_file, params, 4);
  import_wavetable_browser_task(data.dir / "none.wav", std::nullopt, params, 4);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      err.rfind("Import wavetable (drop) failed: file troppo corto\nImport wavetable (browser) failed: ", 0),
      0u)
      << err;
  // Still 3, for the three imports that worked: neither the seven-sample file nor the absent one
  // touched the state.
  EXPECT_EQ(params->state_generation.load(), 3u);
  EXPECT_EQ(params->engine_state.copy(), s);

  // From the oscillator drawer's dialog.
  fake.answer(glass.string());
  ASSERT_TRUE(claim_file_dialog());
  import_wav_to_osc_task(params, 4);
  EXPECT_FALSE(file_dialog_busy().load());
  EXPECT_EQ(params->engine_state.copy().custom_wavetable_names[0], "Glass");
}

TEST_F(FileWorkers, FolderAndLinkOpening) {
  reveal_in_file_manager_task(data.presets());  // the opener is not waited for
  ASSERT_TRUE(eventually([&] { return fake.calls().size() == 1; }));
  EXPECT_EQ(fake.calls().back(), Lines{data.presets().string()});
  EXPECT_TRUE(platform::open_web_link("https://maker.example/packs/a%20b").ok());
  ASSERT_TRUE(eventually([&] { return fake.calls().size() == 2; }));
  EXPECT_EQ(fake.calls().back(), Lines{"https://maker.example/packs/a%20b"});
  for (const char* url : {"http://maker.example", "file:///etc/passwd", "https://", "https:///x",
                          "https://a b", "javascript:alert(1)", "HTTPS://x"}) {
    EXPECT_FALSE(platform::open_web_link(url).ok()) << url;
  }

  // PATH names a folder that does not exist, so xdg-open cannot be found and the task reports it
  // on stderr.
  qlr::testing::ScopedEnv no_path;
  no_path.set("PATH", (data.dir / "nothing").string());
  ::testing::internal::CaptureStderr();
  reveal_in_file_manager_task(data.presets());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Apertura cartella fallita (" + data.presets().string() +
                "): Cannot start xdg-open: No such file or directory\n");
}

}  // namespace
}  // namespace qlr
