/*
 * Exercises loading and saving of presets end to end: files are written to a temporary data folder
 * and read by load_preset_file, and the outcome is looked for in the parameters, the hand-over
 * slots, preset_generation and stderr. A load fills its slots before it moves the counter, unless
 * packaged content is missing; the read is then parked in pending_load until apply_pending_load
 * takes it on. Saves run in two steps: a capture function snapshots the settings into a job, and a
 * save task writes it. The slots belong to the process, so the fixture empties them around each
 * test.
 */
#include "workers/preset_loader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/path_text.hpp"
#include "files/preset_fixtures.hpp"
#include "params/synth_params.hpp"
#include "common/thread_io.hpp"
#include "workers/file_workers.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::DataFolder;
using qlr::testing::read_file;
using qlr::testing::write_file;
using qlr::testing::write_preset;

// The slots outlive a test, and a value left in one could satisfy or break a later test's take.
// The saved path and the status text stand apart from LoadHandover and need clearing too.
void empty_slots() {
  LoadHandover& h = load_handover();
  h.loaded_host.clear();
  h.loaded_path.clear();
  h.missing_packages.clear();
  h.pending_load.clear();
  saved_preset_path().clear();
  worker_status_text().clear();
}

// A sound that differs from the default one.
QuilloraState loud_state() {
  QuilloraState s = quillora_state_default();
  s.quick[2].enabled = true;
  s.quick[2].gain = 0.9f;
  s.base_freq = 440.0;
  return s;
}

VisualSettings changed_look() {
  VisualSettings v{};
  v.caustics = 1.5f;
  return v;
}

class PresetLoad : public ::testing::Test {
 protected:
  void SetUp() override { empty_slots(); }
  void TearDown() override { empty_slots(); }

  // A current-format preset with a sound, a look and host settings of its own.
  fs::path write_full_preset(const std::string& name, const QuilloraState& state = loud_state()) {
    const fs::path path = data.presets() / (name + ".qlr2");
    fs::create_directories(path.parent_path());
    HostSnapshot host;
    host.fixed_mode = true;
    host.view = ViewSnapshot{false, 0.3f, 0.2f, 2.0f, 0.1f, false};
    PresetMeta meta;
    meta.name = name;
    meta.author = "ann";
    EXPECT_TRUE(save_preset_file(state, changed_look(), host, path, meta, json::Value()).ok());
    return path;
  }

  DataFolder data;
  std::shared_ptr<SynthParams> params = params_default();
};

TEST_F(PresetLoad, CurrentPresetFillsEverySlotBeforeTheCounterMoves) {
  const fs::path path = write_full_preset("Lead");
  // A watcher that, as an editor frame would, takes the slots as soon as it sees the counter move.
  std::atomic<bool> saw{false};
  // A plain bool is enough: it is written in the thread and read after join, which orders the two.
  bool complete = false;
  std::thread frame([&] {
    const std::uint64_t before = 0;
    while (params->preset_generation.load() == before) std::this_thread::yield();
    // From here the slots are read with no further wait: had the loader moved the counter first, a
    // take could find an empty slot and complete would stay false.
    LoadHandover& h = load_handover();
    const bool host = h.loaded_host.take().has_value();
    // The file's metadata comes with it: the editor does not read the file again.
    const std::optional<LoadedFile> file = h.loaded_path.take();
    const bool loaded = file && file->path == path && file->meta.name == "Lead" && file->meta.author == "ann";
    const auto missing = h.missing_packages.take();
    // The missing slot must hold a value whose notes are all empty: a completed load says that
    // nothing is missing rather than leaving the slot untouched.
    complete = host && loaded && missing && *missing == MissingPackages{};
    saw = true;
  });
  load_preset_file(*params, path);
  frame.join();
  EXPECT_TRUE(saw);
  EXPECT_TRUE(complete);
  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_EQ(params->engine_state.copy(), loud_state());
  EXPECT_EQ(params->visual_settings.copy(), changed_look());
  EXPECT_FALSE(load_handover().pending_load.take());
}

TEST_F(PresetLoad, MissingPackageContentChangesNothingUntilLoadAnyway) {
  QuilloraState state = loud_state();
  state.custom_wavetables[1] = SampleList(2048, 0.5f);
  state.custom_wavetable_names[1] = "Glass";
  // The part between "pack:" and the first slash names the package, gone.strings, which this fresh
  // data folder does not have. The reference sits at index 1, and so does the note checked after
  // the load goes ahead.
  state.custom_wavetable_paths[1] = "pack:gone.strings/Pads/Glass.wav";
  const fs::path path = write_full_preset("Strings", state);
  const QuilloraState before = params->engine_state.copy();
  const VisualSettings look = params->visual_settings.copy();

  // Nothing may be half applied: the counter, the sound, the look and three of the slots stay as
  // they were, and the whole read waits in pending_load.
  load_preset_file(*params, path);
  EXPECT_EQ(params->preset_generation.load(), 0u);
  EXPECT_EQ(params->engine_state.copy(), before);
  EXPECT_EQ(params->visual_settings.copy(), look);
  EXPECT_FALSE(load_handover().loaded_host.take());
  EXPECT_FALSE(load_handover().loaded_path.take());
  EXPECT_FALSE(load_handover().missing_packages.take());
  auto pending = load_handover().pending_load.take();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->path, path);
  ASSERT_EQ(pending->missing.size(), 1u);
  EXPECT_EQ(pending->missing[0].pack_id, "gone.strings");
  EXPECT_EQ(pending->host.fixed_mode, true);

  apply_pending_load(*params, std::move(*pending));
  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_EQ(params->engine_state.copy().quick, loud_state().quick);
  EXPECT_EQ(params->visual_settings.copy(), changed_look());
  const std::optional<LoadedFile> file = load_handover().loaded_path.take();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, path);
  EXPECT_EQ(file->meta.author, "ann") << "the parked read keeps the metadata";
  const MissingPackages missing = *load_handover().missing_packages.take();
  EXPECT_EQ(missing, (MissingPackages{std::nullopt, "gone.strings", std::nullopt, std::nullopt}));

  // The next completed load empties every note again.
  load_preset_file(*params, write_full_preset("Plain"));
  EXPECT_EQ(load_handover().missing_packages.take(), MissingPackages{});
}

TEST_F(PresetLoad, PreviousVersionLoadResetsTheViewAndKeepsTheLook) {
  params->visual_settings.replace(changed_look());
  params->plate_shape.set_index(3);
  params->reverb_on.set_value(true);
  params->fixed_mode.set_value(false);
  const HostSnapshot current = host_snapshot_from_params(*params);
  const fs::path path = data.dir / "old.QLJ";
  // Names count from 1 and indexes from 0: osc_2 becomes quick[1] and LFO_1 becomes lfo[0]. dryWet
  // 0.5 turns up as the reverb mix and waveType 2 as shape 2.
  write_file(path, R"({"oscSet_quick":{"oscillators":{"osc_2":{"powerState":true,"wtFileUrl":"Saw Lead"}}},
                       "settingsData":{"fixed":true},"reverbData":{"dryWet":0.5},
                       "lfoSetData":{"LFOs":{"LFO_1":{"waveType":2}}}})");
  ::testing::internal::CaptureStderr();
  load_preset_file(*params, path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Preset V1: Wavetable V1 \"Saw Lead\" non trovata nella libreria Orvendel/Wavetables — uso una "
            "forma base simile\n");

  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_TRUE(params->engine_state.copy().quick[1].enabled);
  EXPECT_EQ(params->visual_settings.copy(), changed_look());
  const HostSnapshot host = *load_handover().loaded_host.take();
  EXPECT_EQ(host.view, v1_load_view());
  EXPECT_EQ(host.view->lissajous_mode, true);
  EXPECT_TRUE(host.fixed_mode);
  EXPECT_EQ(host.reverb->mix, 0.5f);
  EXPECT_EQ(host.motus->lfo[0].shape, 2u);
  // Everything but the motion, the reverb, the fixed mode and the view is what the parameters hold.
  HostSnapshot rest = host;
  // The parts this load may set are put back to the snapshot taken before it, so one comparison
  // covers all the other fields, including any added later. The view is emptied because a snapshot
  // made from the parameters carries none.
  rest.motus = current.motus;
  rest.reverb = current.reverb;
  rest.fixed_mode = current.fixed_mode;
  rest.view.reset();
  EXPECT_EQ(rest, current);
  EXPECT_EQ(host.plate_shape, 3u);
  // This old file brings no name of its own, so the metadata is just the file's stem, "old".
  PresetMeta named_after_file;
  named_after_file.name = file_stem_text(path);
  EXPECT_EQ(load_handover().loaded_path.take(), (LoadedFile{path, named_after_file}));
}

// One out-of-range number no longer refuses a preset: it loads with that field at its default, and the
// status line names the field; a previous-version gain of 1000 dB the same.
TEST_F(PresetLoad, AnOutOfRangeNumberLoadsAndTheStatusLineNamesItsField) {
  const fs::path path = write_full_preset("Bright");
  std::string text = read_file(path);
  const std::string caustics = "\"caustics\": 1.5";
  ASSERT_NE(text.find(caustics), std::string::npos);
  // 1e39 is a valid JSON number but above a float's largest value, about 3.4e38, so the field
  // cannot hold it.
  text.replace(text.find(caustics), caustics.size(), "\"caustics\": 1e39");
  write_file(path, text);
  ::testing::internal::CaptureStderr();
  load_preset_file(*params, path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_EQ(params->engine_state.copy(), loud_state());
  EXPECT_EQ(params->visual_settings.copy().caustics, VisualSettings{}.caustics);
  const std::string note = "number out of range in `visual` field `caustics`: default used";
  EXPECT_EQ(worker_status_text().take(), note);
  EXPECT_NE(err.find("Preset: " + note), std::string::npos) << err;

  const fs::path old = data.dir / "loud.qlj";
  // As an amplitude, 1000 dB is 10^(1000/20), or 10^50, again beyond a float. The gain alone falls
  // back; powerState from the same oscillator is kept, and the note names the enclosing field
  // `quick`.
  write_file(old, R"({"oscSet_quick":{"oscillators":{"osc_1":{"powerState":true,"gainDb":1000}}}})");
  ::testing::internal::CaptureStderr();
  load_preset_file(*params, old);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(params->preset_generation.load(), 2u);
  EXPECT_EQ(params->engine_state.copy().quick[0].gain, OscConfig{}.gain);
  EXPECT_TRUE(params->engine_state.copy().quick[0].enabled);
  EXPECT_EQ(worker_status_text().take(), "number out of range in `engine` field `quick`: default used");
}

TEST_F(PresetLoad, FailuresChangeNothing) {
  // Three ways to fail: text that is not JSON, an old-style file without oscSet_quick, and
  // old-style content under an extension that is not read as old.
  write_file(data.dir / "junk.qlr2", "not a preset");
  write_file(data.dir / "junk.qlj", R"({"filterData":{}})");
  write_file(data.dir / "junk.qlj2", R"({"oscSet_quick":{"oscillators":{}}})");
  const QuilloraState before = params->engine_state.copy();
  ::testing::internal::CaptureStderr();
  load_preset_file(*params, data.dir / "junk.qlr2");
  load_preset_file(*params, data.dir / "junk.qlj");
  load_preset_file(*params, data.dir / "junk.qlj2");  // not a previous-version name: read as current
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Load preset failed: ", 0), 0u) << err;
  EXPECT_NE(err.find("\nLoad V1 preset failed: oscSet_quick mancante: non sembra un preset Quillora V1\n"),
            std::string::npos)
      << err;
  // The first load's message starts at position 0 with no newline before it, so this match comes
  // from the third load.
  EXPECT_NE(err.find("\nLoad preset failed: "), std::string::npos) << err;
  EXPECT_EQ(params->preset_generation.load(), 0u);
  EXPECT_EQ(params->engine_state.copy(), before);
  EXPECT_FALSE(load_handover().loaded_host.take());
  EXPECT_FALSE(load_handover().loaded_path.take());
}

TEST_F(PresetLoad, AnOlderLoadNeverLandsAfterANewerOne) {
  const fs::path first = write_full_preset("First");
  QuilloraState other = loud_state();
  other.base_freq = 415.0;
  const fs::path second = write_full_preset("Second", other);
  // A number marks when a load was asked for, not when it finished. The newer one lands first, so
  // the older finds itself out of date and leaves the counter and the state alone.
  const std::uint64_t older = take_load_number();
  const std::uint64_t newer = take_load_number();
  load_preset_file(*params, second, newer);
  load_preset_file(*params, first, older);  // finished reading last: dropped
  EXPECT_EQ(params->preset_generation.load(), 1u);
  EXPECT_EQ(params->engine_state.copy().base_freq, 415.0);
  EXPECT_EQ(load_handover().loaded_path.take().value_or(LoadedFile{}).path, second);
}

TEST_F(PresetLoad, PreviousVersionNames) {
  // Case is ignored and just the last path component counts, so "/x.qlj/d" is refused. ".qlj" is
  // refused too, in line with std::filesystem, where a name that merely starts with a dot has no
  // extension.
  for (const char* name : {"a.qlj", "b.QLJ", "c.Qlj", "/x.y/d.qlj"})
    EXPECT_TRUE(is_v1_preset_path(name)) << name;
  for (const char* name : {"a.qlj2", "b.jql", "qlj", ".qlj", "a.qlr2", "/x.qlj/d"}) {
    EXPECT_FALSE(is_v1_preset_path(name)) << name;
  }
}

TEST_F(PresetLoad, SaveKeepsTheFileMetadataAndWritesTheView) {
  const fs::path path = data.presets() / "Keep.qlr2";
  PresetMeta meta;
  meta.name = "Kept Name";
  meta.author = "Someone";
  meta.category = "Pads";
  meta.tags = {"warm", "slow"};
  meta.description = "two lines\nof text";
  // More than 64 KiB of thumbnail makes the file far larger than the 4096 bytes allowed to the
  // capture below, so a read of the whole file would show.
  meta.thumb = "iVBORw0KGgo=" + std::string(64 * 1024, 'A');
  write_preset(path, meta);

  EXPECT_EQ(save_now_action(path), SaveNowAction::kSave);
  const ViewSnapshot view{true, 0.5f, -0.25f, 1.5f, 0.125f, false};
  // The sound to save is passed in, while params is never given it; the check on quick at the end
  // shows that the argument is what reaches the file.
  const QuilloraState working = loud_state();
  // The snapshot is taken on the GUI thread, which reads nothing of the file: the worker does.
  const std::uint64_t read_before = testing::thread_io_bytes();
  PresetSaveJob job = capture_save_now_job(*params, working, view, path, json::Value());
  EXPECT_LT(testing::thread_io_bytes() - read_before, 4096u) << "the snapshot read the file";
  save_preset_task(job);
  EXPECT_EQ(saved_preset_path().take(), path);

  const PresetMeta after = *read_preset_meta_file(path);
  EXPECT_EQ(after.name, meta.name);
  EXPECT_EQ(after.author, meta.author);
  EXPECT_EQ(after.category, meta.category);
  EXPECT_EQ(after.tags, meta.tags);
  EXPECT_EQ(after.description, meta.description);
  EXPECT_EQ(after.thumb, meta.thumb);
  const auto loaded = load_v2_preset(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->host->view, view);
  EXPECT_EQ(loaded->state.quick, working.quick);
}

TEST_F(PresetLoad, PreviousVersionFilesAreNeverOverwritten) {
  // Saving in place has no usable target without a path or with an old-format one, so both lead to
  // the save window, whatever the case of the extension.
  EXPECT_EQ(save_now_action(std::nullopt), SaveNowAction::kOpenSaveWindow);
  EXPECT_EQ(save_now_action(fs::path("/p/old.qlj")), SaveNowAction::kOpenSaveWindow);
  EXPECT_EQ(save_now_action(fs::path("/p/old.QLJ")), SaveNowAction::kOpenSaveWindow);
  const fs::path old = data.dir / "old.qlj";
  write_file(old, "{}");
  ::testing::internal::CaptureStderr();
  // The job is built directly, past save_now_action, to show that the task refuses by itself as
  // well.
  save_preset_task(capture_save_now_job(*params, loud_state(), ViewSnapshot{}, old, json::Value()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(old), "{}");
  EXPECT_FALSE(saved_preset_path().take());
  const std::string line = "Save preset failed: previous-version presets are never overwritten";
  EXPECT_EQ(err, line + "\n");
  EXPECT_EQ(worker_status_text().take(), line);
}

TEST_F(PresetLoad, SaveWindowWritesIntoANewCategoryFolder) {
  // The form's capture takes its sound from the parameters, unlike capture_save_now_job, which is
  // handed one.
  params->engine_state.replace(loud_state());
  // The name is used twice: trimmed in the metadata as "My: Pad/1.", and made fit for a file as
  // "My- Pad-1", with the colon and slash turned to dashes and the final dot dropped. The category
  // is the last folder, and the blank tag between two commas disappears.
  const SaveFormTexts form{"", "Pads / :Warm: /", " My: Pad/1. ", " Me ", "pad, warm , ,dark", " Soft "};
  fs::path folder;
  const auto job = capture_save_form_job(*params, form, ViewSnapshot{}, json::Value(), folder);
  ASSERT_TRUE(job);
  EXPECT_EQ(folder, data.presets() / "Pads" / "-Warm-");
  EXPECT_EQ(job->path, folder / "My- Pad-1.qlr2");
  EXPECT_EQ(job->meta.name, "My: Pad/1.");
  EXPECT_EQ(job->meta.author, "Me");
  EXPECT_EQ(job->meta.category, "-Warm-");
  EXPECT_EQ(job->meta.tags, (std::vector<std::string>{"pad", "warm", "dark"}));
  EXPECT_EQ(job->meta.description, "Soft");
  EXPECT_FALSE(job->meta.thumb);
  save_preset_from_editor_task(*job, folder);
  EXPECT_EQ(saved_preset_path().take(), job->path);
  EXPECT_EQ(load_v2_preset(job->path)->state.quick, loud_state().quick);

  // A name of dots and spaces leaves nothing to use as a file name, so there is no job.
  fs::path unused;
  EXPECT_FALSE(capture_save_form_job(*params, SaveFormTexts{"", "", " .. ", "", "", ""}, ViewSnapshot{},
                                     json::Value(), unused));
}

// Where the save window's texts save, through the one function the window's SAVE calls.
TEST_F(PresetLoad, SaveWindowTargetsStayCleanAndUnderPresets) {
  const fs::path root = data.presets();
  struct Case {
    SaveFormTexts form;
    std::optional<fs::path> file;  // nothing: no save
    std::string category;
  };
  const std::string sixty(60, 'n');
  // A typed folder wins over the chosen one unless it is blank. " Live / : / Sets " splits at the
  // slashes into Live, : and Sets; the colon becomes a dash, the third level is dropped, and the
  // category is the last level kept, "-". Parts that are "." or ".." vanish, so "../x" gives x,
  // and "/etc" gives etc under Presets.
  const Case cases[] = {
      {{.name = "a/b:c"}, root / "a-b-c.qlr2", ""},
      {{.name = " My: Pad/1. "}, root / "My- Pad-1.qlr2", ""},
      // A typed folder keeps two levels at most.
      {{.folder = "Pads", .new_folder = " Live / : / Sets ", .name = "x"}, root / "Live/-/x.qlr2", "-"},
      {{.new_folder = "Pads / :Warm: /", .name = "x"}, root / "Pads/-Warm-/x.qlr2", "-Warm-"},
      {{.folder = "Pads/Warm", .new_folder = "  ", .name = "x"}, root / "Pads/Warm/x.qlr2", "Warm"},
      {{.folder = "Vol. 1.", .name = "x"}, root / "Vol. 1./x.qlr2", "Vol. 1."},  // a listed folder as named
      {{.name = sixty}, root / (std::string(46, 'n') + ".qlr2"), ""},  // cut to its first 46 characters
      {{.name = "  lead\\x  "}, root / "lead-x.qlr2", ""},
      // No folder climbs out of Presets, typed or chosen (a category named ".." is the top).
      {{.new_folder = "../x", .name = "x"}, root / "x/x.qlr2", "x"},
      {{.new_folder = "./../.. /", .name = "x"}, root / "x.qlr2", ""},
      {{.new_folder = "/etc", .name = "x"}, root / "etc/x.qlr2", "etc"},
      {{.folder = "..", .name = "x"}, root / "x.qlr2", ""},
      {{.folder = "../out", .name = "x"}, root / "out/x.qlr2", "out"},
      // Nothing to save.
      {{.name = "   "}, std::nullopt, ""},
      {{.name = " ... "}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    fs::path folder;
    const auto job = capture_save_form_job(*params, c.form, ViewSnapshot{}, json::Value(), folder);
    // Both sides must agree on whether there is a job, since the checks below dereference both
    // once the empty pairs are skipped.
    ASSERT_EQ(job.has_value(), c.file.has_value()) << c.form.name << " | " << c.form.new_folder;
    if (!job) continue;
    EXPECT_EQ(job->path, *c.file);
    EXPECT_EQ(folder, c.file->parent_path());
    EXPECT_EQ(job->meta.category, c.category) << c.form.new_folder;
  }
}

}  // namespace
}  // namespace qlr
