// The library's selection after quick PICKs of the die: it follows the load that won. Each PICK lists,
// reads and loads on its own worker; these run the workers' bodies one after the other in the order
// that went wrong (the later pick finishing first).

#include <gtest/gtest.h>

#include <filesystem>

#include "files/temp_env.hpp"
#include "params/synth_params.hpp"
#include "state/preset_file.hpp"
#include "workers/file_workers.hpp"
#include "workers/load_handover.hpp"
#include "workers/preset_loader.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

fs::path save_sound(const fs::path& path, std::uint8_t base_note) {
  fs::create_directories(path.parent_path());
  QuilloraState sound = quillora_state_default();
  sound.base_note = base_note;
  EXPECT_TRUE(save_preset_file(sound, std::nullopt, std::nullopt, path, PresetMeta{}, {}).ok());
  return path;
}

TEST(DieSelection, TwoQuickPicksSelectThePresetThatPlays) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  const fs::path presets = appdata / "Orvendel/Quillora V2/Presets";
  const fs::path first = save_sound(presets / "first.qlr2", 40);
  const fs::path second = save_sound(presets / "second.qlr2", 70);
  const std::shared_ptr<SynthParams> params = params_default();
  die_pick_result().clear();
  const auto choose = [](fs::path p) {
    return [p](const files::PresetFolderNode&) { return std::optional(p); };
  };

  // Two clicks: the first takes its load number, then the second; the second worker ends first.
  const std::uint64_t earlier = take_load_number();
  const std::uint64_t later = take_load_number();
  die_pick_task(false, choose(second), params.get(), later);
  const std::optional<DiePick> shown = die_pick_result().take();
  ASSERT_TRUE(shown && shown->path);
  EXPECT_EQ(*shown->path, second);
  die_pick_task(false, choose(first), params.get(), earlier);

  EXPECT_EQ(params->engine_state.read()->base_note, 70) << "the later pick's sound stays";
  const std::optional<DiePick> after = die_pick_result().take();
  EXPECT_FALSE(after && after->path && *after->path != second)
      << "the library would select " << after->path->string() << " while the other one plays";

  // A pick whose file does not load is still selected when no later load applied.
  const fs::path broken = presets / "broken.qlr2";
  testing::write_file(broken, "not a preset");
  die_pick_task(false, choose(broken), params.get(), take_load_number());
  const std::optional<DiePick> failed = die_pick_result().take();
  ASSERT_TRUE(failed && failed->path);
  EXPECT_EQ(*failed->path, broken);
  EXPECT_EQ(params->engine_state.read()->base_note, 70) << "a failed load changes nothing";
  load_handover().loaded_path.clear();
}

}  // namespace
}  // namespace qlr
