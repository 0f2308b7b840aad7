// What a preset save leaves for the panel is handled in every frame; only the thumbnail waits for a
// picture.
#include <gtest/gtest.h>

#include "workers/load_handover.hpp"
#include "gui/canvas/visual_controls.hpp"
#include "gui/canvas/visual_core_panel.hpp"

namespace qlr::canvas {
namespace {

TEST(Captures, ASaveBecomesCurrentWithoutAPictureAndItsThumbnailWaits) {
  GuiState s;
  s.unsaved_edits = true;
  s.prefs.preset_thumbnails = true;
  s.library.folder_cache = files::PresetFolderNode{};  // a cached listing
  VisualCoreState core;
  const PanelContext c;
  saved_preset_path().put("/nowhere/first.qlr2");
  saved_preset_path().put("/nowhere/second.qlr2");  // a second save before any frame: only it counts
  run_saved_followups(s, c, core, false);
  EXPECT_EQ(s.loaded_preset_path, std::optional<std::filesystem::path>("/nowhere/second.qlr2"));
  EXPECT_FALSE(s.unsaved_edits);
  EXPECT_FALSE(s.library.folder_cache) << "the library reads its folders again";
  EXPECT_EQ(core.thumbnail_pending, std::optional<std::filesystem::path>("/nowhere/second.qlr2"));
  run_saved_followups(s, c, core, false);
  EXPECT_TRUE(core.thumbnail_pending) << "still no picture";
  core.image.assign(LIVE_SIDE * LIVE_SIDE * 4, 0);
  run_saved_followups(s, c, core, true);
  EXPECT_FALSE(core.thumbnail_pending) << "the job took it (and fails quietly on a missing file)";

  s.prefs.preset_thumbnails = false;
  saved_preset_path().put("/nowhere/third.qlr2");
  run_saved_followups(s, c, core, true);
  EXPECT_FALSE(core.thumbnail_pending);
  EXPECT_EQ(s.loaded_preset_path, std::optional<std::filesystem::path>("/nowhere/third.qlr2"));
}

}  // namespace
}  // namespace qlr::canvas
