// The frame's in-tray without a window: a loaded preset's identity, the slot a dropped wave takes, the
// missing-package record and its "Load anyway", and which store links are opened.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/wavetable.hpp"
#include "files/temp_env.hpp"
#include "gui/shell/frame_steps.hpp"
#include "params/synth_params.hpp"
#include "state/preset_file.hpp"
#include "workers/load_handover.hpp"
#include "workers/preset_loader.hpp"

namespace qlr {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The metadata comes from the load's own read of the file: the frame reads nothing (the files here are
// gone, or say otherwise, by the time the frame takes them).
TEST(FrameInTray, ALoadedPresetShowsItsNameOrItsStemAndCountsAsUnedited) {
  TempDir dir;
  PresetMeta meta;
  meta.name = "Glass Choir";
  meta.author = "ann";
  meta.tags = {"a", "b"};
  ASSERT_TRUE(
      save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, dir / "choir.qlr2", meta, {})
          .ok());
  auto loaded = load_v2_preset(dir / "choir.qlr2");
  ASSERT_TRUE(loaded.ok());
  testing::write_file(dir / "choir.qlr2", "not a preset any more");

  GuiState s;
  // Both flags are raised first, so the checks below show that taking the preset clears them
  // instead of finding them at their defaults.
  s.unsaved_edits = s.save_folder_pick = true;
  take_loaded_preset_path(s, LoadedFile{dir / "choir.qlr2", loaded->meta}, 4.5);
  EXPECT_EQ(s.preset_name, "Glass Choir");
  EXPECT_EQ(s.preset_author, "ann");
  EXPECT_EQ(s.preset_tags, "a, b");
  EXPECT_EQ(s.loaded_preset_stem, "choir");
  EXPECT_EQ(s.preset_loaded_at, 4.5);
  EXPECT_FALSE(s.unsaved_edits);
  EXPECT_FALSE(s.save_folder_pick);

  // This path was never written, and the load still counts. The same state is used again with
  // empty metadata, so the author "ann" and the tags "a, b" from the first load must be
  // overwritten, not left standing beside the new name.
  take_loaded_preset_path(s, LoadedFile{dir / "Broken Thing.qlr2", PresetMeta{}}, 5.0);
  EXPECT_EQ(s.preset_name, "Broken Thing") << "no name: the file stem";
  EXPECT_EQ(s.preset_author, "");
  EXPECT_EQ(s.preset_tags, "");
  EXPECT_EQ(s.loaded_preset_path, dir / "Broken Thing.qlr2");
}

TEST(FrameInTray, ADroppedWaveReusesItsSlotOrTakesTheFirstFreeOne) {
  GuiState s;
  // Custom waves are stored by index 0 to 3 but played as wavetable numbers 4 to 7, so index 2
  // here is slot 6 in the answers below. The stored path is what a dropped file's reference is
  // matched against.
  s.patch.custom_wavetables[2] = SampleList(2048, 0.1f);
  s.patch.custom_wavetable_paths[2] = "pads/a.wav";
  const SlotChoice again = assign_custom_wave_slot(s, 0, false, std::string("pads/a.wav"));
  EXPECT_EQ(again.kind, SlotChoice::Kind::AlreadyLoaded);
  EXPECT_EQ(again.slot, 6u);

  // Slot 4 is played by the main patch and slot 5 only by the set of key 60, so the rule has to
  // look through the per-key sets as well. Slot 6 still holds a wave, but a loaded wave that
  // nothing plays may be replaced.
  s.patch.quick[1].wavetable_idx = 4;
  OscSet key_set = s.patch.quick;
  key_set[3].wavetable_idx = 5;
  s.patch.custom_keys[60] = key_set;
  const SlotChoice fresh = assign_custom_wave_slot(s, 0, false, std::string("other.wav"));
  EXPECT_EQ(fresh.kind, SlotChoice::Kind::LoadInto);
  EXPECT_EQ(fresh.slot, 6u) << "slots 4 and 5 are played; slot 6's wave is played by nobody";

  // Now 4, 6 and 7 are played by the main patch and 5 by key 60, which leaves none. Without a
  // reference there is also no loaded wave to match, so the refusal is the only answer left.
  s.patch.quick[2].wavetable_idx = 6;
  s.patch.quick[3].wavetable_idx = 7;
  EXPECT_EQ(assign_custom_wave_slot(s, 0, false, std::nullopt).kind, SlotChoice::Kind::NoSlot);
  ASSERT_TRUE(s.status_text);
  // Searching backwards from position 0 can only match at the very start, so this tests a prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(s.status_text->rfind("No free wavetable slot  ·  all 4 are in use", 0), 0u);
}

TEST(FrameInTray, LoadAnywayInstallsTheRecordAsANormalLoadWould) {
  auto params = params_default();
  GuiState s;
  PendingPresetLoad pending;
  pending.path = "/p/Dust Bowl.qlr2";
  pending.preset.state.base_note = 57;
  pending.preset.state.custom_wavetables[2] = SampleList(2048, 0.5f);
  pending.preset.host = HostSnapshot{};
  pending.preset.host->plate_shape = 3;
  // The number in each entry is the wavetable slot: 5 and 7 are custom slots, 9 is not. The ids
  // are deliberately out of order and "pack.b" comes twice, to exercise the sorting and grouping
  // of the view.
  pending.preset.missing_content = {
      {"pack.b", "waves/x.wav", 5}, {"pack.a", "w/y.wav", 9}, {"pack.b", "z.wav", 7}};
  s.pending_load = pending;

  // The view has to be built before the load, which empties the pending record.
  const MissingContentView view = missing_content_view(*s.pending_load);
  EXPECT_EQ(view.stem, "Dust Bowl");
  // One row per package in ascending order of id, the names in the record's order.
  const MissingPackageGroups want{{"pack.a", {"w/y.wav"}}, {"pack.b", {"waves/x.wav", "z.wav"}}};
  EXPECT_EQ(view.packages, want);

  LoadHandover& slots = load_handover();
  // The handover object is shared by the whole process, so values left by an earlier load could
  // otherwise be taken for this one's.
  slots.loaded_host.clear();
  slots.loaded_path.clear();
  slots.missing_packages.clear();
  const uint64_t before = params->state_generation.load();
  const std::size_t built_here = engine::wavetable_banks_built_here();
  load_pending_anyway(s, params);
  EXPECT_FALSE(s.pending_load);
  EXPECT_EQ(engine::wavetable_banks_built_here(), built_here) << "the worker builds the banks";
  // The install happens on another thread after the call returns, so the test polls the
  // generation. The deadline turns a load that never arrives into failed checks instead of an
  // endless loop.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       params->state_generation.load() == before && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(params->engine_state.read()->base_note, 57);
  EXPECT_EQ(params->state_generation.load(), before + 1);
  EXPECT_EQ(slots.loaded_host.take()->plate_shape, 3u);
  EXPECT_EQ(slots.loaded_path.take().value_or(LoadedFile{}).path, std::filesystem::path("/p/Dust Bowl.qlr2"));
  const auto notes = slots.missing_packages.take();
  ASSERT_TRUE(notes);
  // Notes are indexed by slot minus 4: slot 5 gives note 1 and slot 7 gives note 3.
  EXPECT_EQ((*notes)[1], "pack.b");
  EXPECT_EQ((*notes)[3], "pack.b");
  EXPECT_FALSE((*notes)[0]);
  EXPECT_FALSE((*notes)[2]) << "an entry outside slots 4 to 7 sets no note";

  // The answer is the newest request: a load by path that started before it and ends after it is dropped,
  // so its sound does not replace the one the user chose.
  TempDir dir;
  QuilloraState older_sound = quillora_state_default();
  older_sound.base_note = 40;
  ASSERT_TRUE(
      save_preset_file(older_sound, std::nullopt, std::nullopt, dir / "older.qlr2", PresetMeta{}, {}).ok());
  // The order matters: this number is taken before the pending load starts, yet its file is loaded
  // after it, which makes it the older request that finishes last. Base note 40 against 57 tells
  // which sound won.
  const uint64_t older = take_load_number();
  // The first call emptied the pending record, so a copy is put back for the second.
  s.pending_load = pending;
  load_pending_anyway(s, params);
  load_preset_file(*params, dir / "older.qlr2", older);
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !later_load_applied(older) && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(params->engine_state.read()->base_note, 57);
  EXPECT_NE(slots.loaded_path.take().value_or(LoadedFile{}).path, dir / "older.qlr2");
}

TEST(FrameInTray, OnlyHttpsStoreLinksUnderTheMakersAddressAreOpened) {
  TempDir dir;
  const auto log = dir / "opened.txt";
  // A stand-in opener that records its argument vector.
  testing::write_file(dir / "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                log.string() + "'; done\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv env;
  env.set("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));

  const std::string maker = "https://maker.example/shop";
  EXPECT_EQ(open_store_links({"https://maker.example/shop/packs/a b"}, ""), 0u)
      << "no maker address: nothing";
  const std::vector<std::string> links = {
      "http://maker.example/shop/packs/x",        // not https
      "https://maker.example.evil/shop/packs/x",  // another host
      "https://maker.example/shopping",           // not under the address
      "https://maker.example/shop/packs/ok;$(id)`x`",
  };
  // The result counts the links opened. Only the last one passes the scheme, the host and the
  // folder boundary; "/shopping" merely begins with the same letters as "/shop".
  EXPECT_EQ(open_store_links(links, maker), 1u);
  std::string got;
  // The opener is a separate process and writes its log some time later, so the file is opened
  // afresh up to 200 times, 10 ms apart.
  for (int i = 0; i < 200 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    // The script writes one line per argument, so a link broken into several arguments would show
    // only its first piece here.
    std::getline(in, got);
  }
  EXPECT_EQ(got, "https://maker.example/shop/packs/ok;$(id)`x`") << "one argument, no shell";
}

}  // namespace
}  // namespace qlr
