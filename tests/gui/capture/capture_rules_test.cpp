// The EXPORT page's rules without a window: its texts and numbers, the takes list's rescans, and the
// arming of a take's deletion on real take folders.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "capture/bounce.hpp"
#include "files/temp_env.hpp"
#include "gui/capture/bounce_control.hpp"
#include "gui/capture/capture_texts.hpp"
#include "gui/capture/live_rate.hpp"
#include "gui/capture/takes_list.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

TEST(CaptureTexts, BitrateLabelFollowsTheWritersRuleAndRounds) {
  struct Case {
    std::uint32_t size;
    std::uint8_t quality;
    const char* text;
  };
  for (const Case& c : {Case{512, 2, "\u224810 Mbps at 512px"}, Case{1024, 1, "\u224822 Mbps at 1024px"},
                        Case{4096, 2, "\u2248240 Mbps at 4096px"},  // 640 clamped to 240
                        Case{512, 0, "\u22482 Mbps at 512px"},      // 2.5, ties to even
                        Case{0, 2, "\u224810 Mbps at 512px"},       // below 513 counts as 512
                        Case{2048, 0, "\u224840 Mbps at 2048px"}}) {
    EXPECT_EQ(bitrate_label(c.size, c.quality), c.text) << c.size << " q" << int(c.quality);
  }
}

TEST(CaptureTexts, BounceLines) {
  EXPECT_EQ(time_left_text(0xFFFFFFFFu), "measuring\u2026");
  EXPECT_EQ(time_left_text(89), "~89 s left");
  EXPECT_EQ(time_left_text(90), "~2 min left");
  EXPECT_EQ(time_left_text(95), "~2 min left");
  EXPECT_EQ(time_left_text(120), "~2 min left");
  EXPECT_EQ(time_left_text(121), "~3 min left");
  EXPECT_EQ(bounce_progress_line(1024, 0, 0xFFFFFFFFu),
            "BOUNCE 1024\u00b2  \u00b7  0%  \u00b7  measuring\u2026");
  EXPECT_EQ(bounce_progress_line(2048, 537, 40), "BOUNCE 2048\u00b2  \u00b7  54%  \u00b7  ~40 s left");
  EXPECT_EQ(bounce_offer_text(2048, 12.4),
            "Video take saved (512 preview) \u2014 render the full 2048\u00b2 video (12 s)?");
}

// The bounce time is this machine's: from the frames per second its last bounce rendered, scaled by the
// pixels and the frame rate asked for; before any bounce it promises no number.
TEST(CaptureTexts, BounceTimeComesFromTheRateMeasuredHere) {
  EXPECT_EQ(bounce_time_text(std::nullopt, 2048, 30),
            "Bounce time: measured on this machine as the first bounce renders (its time left shows in the notice)");
  struct Case {
    capture::BounceRate measured;
    std::uint32_t size, fps;
    const char* text;
  };
  const Case cases[] = {
      {{1024, 10.0}, 1024, 30, "Bounce time: ~3.0\u00d7 the video length here (measured at 1024px)"},
      {{1024, 10.0}, 1024, 60, "Bounce time: ~6.0\u00d7 the video length here (measured at 1024px)"},
      {{1024, 10.0}, 2048, 30, "Bounce time: ~12\u00d7 the video length here (measured at 1024px)"},
      {{2048, 0.8}, 2048, 30, "Bounce time: ~38\u00d7 the video length here (measured at 2048px)"},
      {{1024, 100.0}, 1024, 30, "Bounce time: ~0.3\u00d7 the video length here (measured at 1024px)"},
  };
  for (const Case& c : cases) EXPECT_EQ(bounce_time_text(c.measured, c.size, c.fps), c.text);
}

TEST(CaptureTexts, GpuFactsBeforeAndAfterTheRenderer) {
  const ExportGpu none = export_gpu(std::nullopt);
  EXPECT_EQ(none.texture_limit, 0xFFFFFFFFu);
  EXPECT_FALSE(none.integrated);
  EXPECT_TRUE(export_gpu(visual::GpuInfo{"Mesa Intel UHD", 2048, true}).integrated);
  EXPECT_EQ(export_gpu(visual::GpuInfo{"Mesa Intel UHD", 2048, true}).texture_limit, 2048u);
  EXPECT_FALSE(export_gpu(visual::GpuInfo{"Apple M2", 16384, true}).integrated);
  EXPECT_FALSE(export_gpu(visual::GpuInfo{"Discrete", 16384, false}).integrated);
  EXPECT_EQ(beyond_limit_hover(2048), "Beyond this GPU's texture limit (2048px).");
}

struct TakesFolder {
  testing::TempDir dir;
  fs::path add(const std::string& name, const std::string& json) {
    const fs::path take = dir.path() / name;
    fs::create_directories(take);
    if (!json.empty()) std::ofstream(take / "take.json") << json;
    return take;
  }
};

TEST(CaptureTexts, ALiveRecordingFarBelowItsRatePointsAtTheBounce) {
  // Frames at `fps` from the start for `seconds`; the rate as the bar reads it then.
  auto measured = [](double fps, double seconds) {
    LiveRateMeter m;
    m.restart(10.0);
    for (double t = 10.0; t < 10.0 + seconds; t += 1.0 / fps) m.frame(t);
    return m.rate(10.0 + seconds);
  };
  EXPECT_FALSE(measured(3.5, 1.5)) << "too early to tell";
  ASSERT_TRUE(measured(3.5, 8.0));
  EXPECT_NEAR(*measured(3.5, 8.0), 3.5, 0.4) << "the last seconds only";
  EXPECT_NEAR(*measured(30.0, 2.5), 30.0, 0.5);
  EXPECT_EQ(slow_recording_text(measured(3.5, 8.0), 30, true),
            "Live 3 of 30 fps \u00b7 bounce the take");
  EXPECT_EQ(slow_recording_text(14.4, 30, false),
            "Live 14 of 30 fps \u00b7 keep bounce data");
  EXPECT_FALSE(slow_recording_text(15.0, 30, true)) << "half the rate is enough";
  EXPECT_FALSE(slow_recording_text(std::nullopt, 30, true));
  LiveRateMeter stopped;
  stopped.restart(0.0);
  for (int i = 0; i < 90; ++i) stopped.frame(i / 30.0);
  EXPECT_EQ(stopped.rate(10.0), 0.0) << "no frame for seconds";
}

TEST(TakesList, ARowAndTheBounceOfferWriteATakesDurationAlike) {
  // Both write the duration without decimals: a take under a second shows 0 s, and halves go to
  // the even neighbour in the row as in the offer.
  struct Case {
    const char* duration;
    const char* shown;
  };
  TakesFolder folder;
  for (const Case& c :
       {Case{"0.2", "0"}, Case{"0.5", "0"}, Case{"2.5", "2"}, Case{"3.5", "4"}, Case{"59.7", "60"}}) {
    const fs::path take = folder.add(std::string("quillora_100_") + c.duration + ".take",
                                     std::string("{\"duration\": ") + c.duration + "}");
    const TakeInfo row =
        capture::take_row_from_folder(take, 100, [](std::uint64_t) { return std::string("now"); });
    EXPECT_EQ(row.label, std::string("now \u00b7 ") + c.shown + " s") << c.duration;
    EXPECT_EQ(bounce_offer_text(1024, std::stod(c.duration)),
              std::string("Video take saved (512 preview) \u2014 render the full 1024\u00b2 video (") +
                  c.shown + " s)?")
        << c.duration;
  }
}

/// Waits, up to a generous deadline, until the lister's scan has ended.
bool scan_ends(const TakesLister& lister) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lister.scanning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !lister.scanning();
}

TEST(TakesList, ScansRunOffTheGuiThreadAndTheFrameShowsTheLastFinishedList) {
  capture::CaptureThreads threads;
  std::atomic<bool> gate{false};
  std::atomic<int> scans{0};
  TakesLister lister(
      [&](capture::TakeRowsScanner&) {
        // The first scan waits for the test: the GUI thread must not wait with it.
        while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int n = ++scans;
        std::vector<TakeInfo> rows;
        for (int i = 0; i < n; ++i) rows.push_back({"t" + std::to_string(i) + ".take", "row", true});
        return rows;
      },
      &threads);
  // Should the GUI thread wait for the scan, the gate opens after 10 s and the waiting shows.
  std::thread watchdog([&] {
    for (int i = 0; i < 10000 && !gate.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate = true;
  });
  EXPECT_FALSE(lister.refresh(10.0)) << "no list before a scan has finished";
  EXPECT_FALSE(gate.load()) << "the GUI thread waited for the scan";
  EXPECT_TRUE(lister.scanning());
  EXPECT_FALSE(lister.refresh(20.0));
  EXPECT_EQ(lister.scans_started(), 1u) << "one scan at a time";
  gate = true;
  watchdog.join();
  ASSERT_TRUE(scan_ends(lister));
  TakeRows rows = lister.refresh(20.1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
  // The next scan starts 2.5 s after the last one's list was taken over.
  EXPECT_EQ(lister.refresh(22.6), rows);
  EXPECT_EQ(lister.scans_started(), 1u);
  lister.refresh(22.61);
  EXPECT_EQ(lister.scans_started(), 2u);
  ASSERT_TRUE(scan_ends(lister));
  rows = lister.refresh(22.62);
  ASSERT_EQ(rows->size(), 2u);
  // A deletion drops its row at once and rescans at the next frame.
  lister.forget("t0.take");
  rows = lister.refresh(22.63);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].path, "t1.take");
  EXPECT_EQ(lister.scans_started(), 3u);
  threads.cancel_and_join_all();
}

TEST(CaptureTexts, ABounceOfATakeWithoutSoundSaysSo) {
  for (const bool silent : {false, true}) {
    GuiState state;
    state.bounce_job = std::make_shared<BounceJob>();
    state.bounce_job->used_size = 1024;
    state.bounce_job->requested_size = 1024;
    state.bounce_job->silent = silent;
    state.bounce_job->finish({BounceResult::Kind::Done, "/s/quillora_5_1024.mp4", {}});
    EXPECT_EQ(take_bounce_notice(state), std::string("BOUNCE complete \u2713  \u00b7  quillora_5_1024.mp4") +
                                             (silent ? "  \u00b7  no sound: the take holds none" : ""));
    EXPECT_FALSE(state.bounce_job);
  }
}

TEST(TakesList, DeletionArmsThenDeletesOnlyTheTakeFolder) {
  TakesFolder f;
  const fs::path a = f.add("quillora_1.take", R"({"duration": 1})");
  const fs::path b = f.add("quillora_2.take", R"({"duration": 2})");
  std::ofstream(a / "audio.f32") << "x";
  const fs::path mp4 = f.dir.path() / "quillora_1.mp4";
  std::ofstream(mp4) << "video";
  std::optional<PendingTakeDelete> pending;
  capture::CaptureThreads threads;
  TakesLister cache([](capture::TakeRowsScanner&) { return std::vector<TakeInfo>{}; }, &threads);
  const std::uint64_t scans = cache.scans_started();

  EXPECT_EQ(click_delete(pending, cache, a, 1.0), DeleteClick::Armed);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->path, a);
  // Another row takes the arm over.
  EXPECT_EQ(click_delete(pending, cache, b, 2.0), DeleteClick::Armed);
  EXPECT_EQ(pending->path, b);
  EXPECT_EQ(click_delete(pending, cache, a, 3.0), DeleteClick::Armed);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(click_delete(pending, cache, a, 3.5), DeleteClick::Deleted);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(mp4));
  EXPECT_FALSE(pending);
  cache.refresh(3.6);
  EXPECT_EQ(cache.scans_started(), scans + 1) << "the list is rescanned at once";
  // A folder that is already gone deletes silently.
  pending = PendingTakeDelete{a, 4.0};
  EXPECT_EQ(click_delete(pending, cache, a, 4.5), DeleteClick::Deleted);
}

TEST(TakesList, EscapeFourSecondsOrAClickElsewhereDisarm) {
  const PendingTakeDelete armed{"t.take", 10.0};
  std::optional<PendingTakeDelete> p = armed;
  EXPECT_TRUE(keep_delete_armed(p, false, 14.0));
  EXPECT_FALSE(keep_delete_armed(p, false, 14.01));
  EXPECT_FALSE(p);
  p = armed;
  EXPECT_FALSE(keep_delete_armed(p, true, 10.5));
  EXPECT_FALSE(p);
  p = armed;
  disarm_on_click_elsewhere(p, true, true);  // the click was on a row control
  EXPECT_TRUE(p);
  disarm_on_click_elsewhere(p, false, false);
  EXPECT_TRUE(p);
  disarm_on_click_elsewhere(p, false, true);
  EXPECT_FALSE(p);
}

}  // namespace
}  // namespace qlr::capture_ui
