// The EXPORT page, the notice area and the About block in the real editor window on a virtual X
// display, driven by real pointer and key events through the X server (XTest). The GPU facts are a
// fake integrated adapter with a 2048 px limit. QLR_SCREENSHOT_DIR keeps the captures.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "gui/capture/capture_window.hpp"
#include "gui/capture/takes_list.hpp"

namespace qlr::capture_test {
namespace {

using ExportWindow = CaptureWindow;

TEST(ExportWindow, SizesWithinTheGpuLimitAndTheTakesRowsWithDeleteArming) {
  ExportWindow w;
  const fs::path old_take = w.add_take(1'600'000'000, 61.2);
  const fs::path mid_take = w.add_take(1'700'000'000, 12.6);
  // Three hours old: its label stays "3 h ago" for half an hour, however long a busy machine takes.
  const fs::path new_take = w.add_take(static_cast<std::uint64_t>(std::time(nullptr)) - 3 * 3600, 4.0);
  QLR_OPEN(w);
  // An arming lasts by the editor's clock: frames of seconds on a busy machine must not outlast it.
  w.drive_clock();
  w.open_export_page();
  ASSERT_TRUE(w.until([&] { return w.shown("take_row:2"); }));
  w.run(0.3);  // the window's opening slide has ended
  w.shot("export_page");

  // 4096 is beyond the fake GPU's limit: a click keeps the size, the others store and save theirs.
  w.hover("photo:4096");
  w.shot("export_4096_hover");
  w.click("photo:4096");
  EXPECT_EQ(w.state->prefs.photo_size, 512u);
  w.click("video:4096");
  EXPECT_EQ(w.state->prefs.video_size, 1024u);
  w.click("photo:2048");
  EXPECT_EQ(w.state->prefs.photo_size, 2048u);
  EXPECT_NE(w.prefs_text().find("\"photo_size\": 2048"), std::string::npos) << w.prefs_text();
  w.click("quality:LOW");
  EXPECT_EQ(w.state->prefs.video_quality, 0);
  w.click("fps:60");
  EXPECT_EQ(w.state->prefs.video_fps, 60u);
  w.click("keep_bounce_data");
  EXPECT_FALSE(w.state->prefs.keep_bounce_data);
  EXPECT_NE(w.prefs_text().find("\"keep_bounce_data\": false"), std::string::npos);
  // A folder chip hands its folder to the file manager.
  w.click("folders:TAKES");
  EXPECT_TRUE(w.until([&] { return testing::read_file(w.opened) == w.takes.string() + "\n"; }))
      << testing::read_file(w.opened);

  w.shot("export_after_chips");

  ASSERT_TRUE(w.state->options_open);
  // The rows, newest first.
  auto& page = w.page();
  ASSERT_TRUE(page.takes_shown);
  ASSERT_EQ(page.takes_shown->size(), 3u);
  EXPECT_EQ((*page.takes_shown)[0].path, new_take);
  EXPECT_EQ((*page.takes_shown)[0].label, "3 h ago \u00b7 4 s");
  EXPECT_EQ((*page.takes_shown)[2].path, old_take);

  // A first click arms, a click elsewhere disarms.
  w.click("take_delete:1");
  ASSERT_TRUE(page.pending_take_delete);
  EXPECT_EQ(page.pending_take_delete->path, mid_take);
  EXPECT_TRUE(w.until([&] { return w.shown("take_delete_armed:1"); }));
  w.shot("export_take_armed");
  w.click("quality:HIGH");
  EXPECT_FALSE(page.pending_take_delete);
  EXPECT_TRUE(w.until([&] { return w.shown("take_delete:1"); }));
  // Armed again, it holds for 4 seconds without any input and lets go then (the click and the move
  // take about half a second of the clock).
  w.click("take_delete:1");
  ASSERT_TRUE(page.pending_take_delete);
  w.move(ImVec2(5, 5));
  w.clock->advance(capture_ui::kDeleteArmSeconds - 1.0);
  w.run_passes(1);
  EXPECT_TRUE(page.pending_take_delete);
  w.clock->advance(1.0);
  w.run_passes(1);
  EXPECT_FALSE(page.pending_take_delete);
  EXPECT_TRUE(fs::exists(mid_take));
  // Two clicks on the same row delete its folder; the row goes.
  w.click("take_delete:1");
  w.click("take_delete_armed:1");
  EXPECT_FALSE(fs::exists(mid_take));
  EXPECT_TRUE(fs::exists(old_take));
  EXPECT_TRUE(w.until([&] { return page.takes_shown && page.takes_shown->size() == 2; }));
  EXPECT_TRUE(w.until([&] {
    w.passes();
    return !w.shown("take_row:2");
  }));
  // A new take shows up while the page stays open, at the page's next rescan.
  const fs::path newest = w.add_take(static_cast<std::uint64_t>(std::time(nullptr)), 2.0);
  w.clock->advance(capture_ui::kTakesRescanSeconds);
  EXPECT_TRUE(w.until([&] { return page.takes_shown && page.takes_shown->size() == 3; }));
  // Escape disarms (and, as everywhere, closes the options window).
  w.click("take_delete:0");
  ASSERT_TRUE(page.pending_take_delete);
  EXPECT_EQ(page.pending_take_delete->path, newest);
  w.input->tap(XK_Escape);
  w.run(0.3);
  EXPECT_FALSE(page.pending_take_delete);
  EXPECT_TRUE(fs::exists(newest));
}

TEST(ExportWindow, AnUnfinishedFolderAndAFifoTakeJsonShowAsRowsWithoutHoldingThePage) {
  ExportWindow w;
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  const fs::path unfinished = w.takes / ("quillora_" + std::to_string(now - 2 * 3600) + ".take");
  fs::create_directories(unfinished);
  w.add_take(now - 3 * 3600, 4.0);
  const fs::path fifo_take = w.takes / ("quillora_" + std::to_string(now - 4 * 3600) + ".take");
  fs::create_directories(fifo_take);
  ASSERT_EQ(::mkfifo((fifo_take / "take.json").c_str(), 0644), 0);
  // Should the page read the FIFO on the GUI thread, a writer lets it go after 20 s (and at every read
  // after that), and the wait shows.
  std::atomic<bool> done{false}, released{false};
  std::thread release([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!done.load()) {
      const int fd = ::open((fifo_take / "take.json").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        released = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  QLR_OPEN(w);
  w.drive_clock();  // the two clicks of the delete come within its arming however slow the frames
  w.open_export_page();
  EXPECT_TRUE(w.until([&] { return w.shown("take_row:2"); }, 15.0));
  EXPECT_FALSE(released) << "the page waited for a FIFO";
  auto& page = w.page();
  ASSERT_TRUE(page.takes_shown);
  ASSERT_EQ(page.takes_shown->size(), 3u);
  EXPECT_EQ((*page.takes_shown)[0].label, "2 h ago \u00b7 unfinished, no take.json");
  EXPECT_EQ((*page.takes_shown)[1].label, "3 h ago \u00b7 4 s");
  EXPECT_EQ((*page.takes_shown)[2].label, "4 h ago \u00b7 0 s");
  // The unfinished folder cannot be bounced, only deleted.
  w.hover("take_bounce:0");
  w.run(0.6);
  w.shot("export_unfinished_take");
  w.click("take_bounce:0");
  EXPECT_FALSE(w.state->bounce_job);
  w.click("take_delete:0");
  w.click("take_delete_armed:0");
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_TRUE(w.until([&] { return page.takes_shown && page.takes_shown->size() == 2; }));
  done = true;
  release.join();
}

TEST(ExportWindow, TheNoticeAreaAndTheAboutBlock) {
  ExportWindow w;
  QLR_OPEN(w);
  w.state->bounce_offer = std::make_shared<BounceOffer>(BounceOffer{w.takes / "quillora_5.take", 7.4});
  ASSERT_TRUE(w.until([&] { return w.shown("LATER"); }));
  w.hover("BOUNCE");
  w.shot("notice_offer");
  w.click("LATER");
  EXPECT_FALSE(w.state->bounce_offer);
  ASSERT_TRUE(w.state->status_line);
  EXPECT_EQ(w.state->status_line->text, "The take waits in OPTIONS \u2192 EXPORT \u00b7 Takes");
  w.shot("notice_later");

  w.state->about_open = true;
  ASSERT_TRUE(w.until([&] { return w.shown("about_name"); }));
  EXPECT_TRUE(w.shown("about_version"));
  EXPECT_FALSE(w.shown("about_update")) << "no newer release is known";
  // Every row is centred in the window.
  const float centre = w.items["about_name"].rect.GetCenter().x;
  for (const char* row : {"about_version", "about_motto", "about_maker"}) {
    EXPECT_NEAR(w.items[row].rect.GetCenter().x, centre, 1.0f) << row;
  }
  w.shot("about_block");
}

}  // namespace
}  // namespace qlr::capture_test
