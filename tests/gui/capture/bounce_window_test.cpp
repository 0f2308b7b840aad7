// Offline bounces started by real clicks in the editor window: from a takes row and from the offer in
// the notice area (Alt for fresh grain), the running line with its progress and its cancel cross
// (in front of the options window's backdrop), and the notice each outcome leaves. The bounce renders on the
// machine's OpenGL; the editor draws no canvas, so that its own frames stay quick.

#include "capture/mp4_decode.hpp"
#include "capture/take_fixture.hpp"
#include "gui/capture/capture_window.hpp"

namespace qlr::capture_test {
namespace {

constexpr std::uint64_t kSeconds = 1'700'000'000;

/// A sand take of `duration` seconds in the window's Takes folder, a quarter second of a chord as its
/// sound and its visual stream.
fs::path write_sand_take(const CaptureWindow& w, double duration) {
  capture::test::TakeSpec files;
  files.duration = duration;
  files.frames = capture::test::synthesized_frames(std::min(duration, 0.25), files.look, false);
  for (int i = 0; i < 12000; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    const float v = 0.3f * std::sin(6.2831853f * 220.0f * t) + 0.1f * std::sin(6.2831853f * 440.0f * t);
    files.audio.insert(files.audio.end(), {v, v});
    files.cym.insert(files.cym.end(), {v, 0.5f * v, 0.0f});
  }
  const fs::path take = w.takes / ("quillora_" + std::to_string(kSeconds) + ".take");
  capture::test::write_take(take, files);
  return take;
}

/// The mean brightness of `r` (in points) in a window picture.
double brightness(const RgbaImage& image, const ImRect& r, float scale) {
  double sum = 0.0;
  std::size_t n = 0;
  for (auto y = static_cast<std::uint32_t>(r.Min.y * scale); y < static_cast<std::uint32_t>(r.Max.y * scale);
       ++y) {
    for (auto x = static_cast<std::uint32_t>(r.Min.x * scale);
         x < static_cast<std::uint32_t>(r.Max.x * scale); ++x) {
      if (x >= image.width || y >= image.height) continue;
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      sum += p[0] + p[1] + p[2];
      ++n;
    }
  }
  return n ? sum / static_cast<double>(n) : 0.0;
}

/// The notice on show, or "".
std::string notice(const CaptureWindow& w) { return w.state->status_line ? w.state->status_line->text : ""; }

/// Waits for the running bounce to end and gives its notice; skips when this machine has no renderer.
#define QLR_BOUNCE_NOTICE(w, out)                                                                    \
  ASSERT_TRUE((w).until([&] { return !(w).state->bounce_job; }, 300.0)) << "the bounce did not end"; \
  (out) = notice(w);                                                                                 \
  if ((out).find("GPU init failed") != std::string::npos) GTEST_SKIP() << "no OpenGL renderer: " << (out)

TEST(BounceWindow, ATakesRowBounceShowsItsRunningLineAndItsCrossCancelsIt) {
  CaptureWindow w({.gpu = true, .canvas = false});
  const fs::path take = write_sand_take(w, 20.0);
  const fs::path mp4 = w.takes.parent_path() / ("quillora_" + std::to_string(kSeconds) + "_1024.mp4");
  QLR_OPEN(w);
  w.open_export_page();
  ASSERT_TRUE(w.until([&] { return w.shown("take_bounce:0"); }));
  w.run(0.3);  // the window's opening slide has ended
  w.click("take_bounce:0");
  ASSERT_TRUE(w.state->bounce_job) << "BOUNCE in the row starts a bounce";
  const BounceJob* job = w.state->bounce_job.get();
  EXPECT_EQ(job->requested_size, 1024u);
  ASSERT_TRUE(w.until([&] { return w.shown("bounce_line"); }));
  // One bounce at a time: the row's BOUNCE takes no click while one runs.
  w.click("take_bounce:0");
  EXPECT_EQ(w.state->bounce_job.get(), job);

  w.move(ImVec2(4, 4));
  const double over_backdrop =
      brightness(w.shot("bounce_running_export"), w.items["bounce_line"].rect, w.scale);

  // With the options window closed and the pointer still, the line follows the worker's progress.
  w.input->tap(XK_Escape);
  w.run(0.6);
  ASSERT_FALSE(w.state->options_open);
  w.move(ImVec2(4, 4));
  ASSERT_TRUE(w.until([&] { return !w.state->bounce_job || job->progress.load() > 0; }, 120.0));
  if (!w.state->bounce_job) {
    const std::string text = notice(w);
    if (text.find("GPU init failed") != std::string::npos) GTEST_SKIP() << "no OpenGL renderer: " << text;
    FAIL() << "the bounce ended early: " << text;
  }
  const int drawn = w.items["bounce_line"].seen;
  EXPECT_TRUE(w.until([&] { return w.items["bounce_line"].seen > drawn; }, 2.0))
      << "progress drawn without input";
  EXPECT_EQ(job->used_size.load(), 1024u);
  EXPECT_TRUE(fs::exists(mp4)) << "the bounce writes its file as it goes";
  const double alone = brightness(w.shot("bounce_running_still"), w.items["bounce_line"].rect, w.scale);
  EXPECT_GT(over_backdrop, 0.8 * alone) << "the options window's backdrop does not dim the running line";
  w.hover("bounce_cancel");
  w.shot("bounce_running");

  // The cross cancels: the file goes, the take stays, the notice says so.
  w.click("bounce_cancel");
  ASSERT_TRUE(w.until([&] { return !w.state->bounce_job; }, 60.0));
  EXPECT_EQ(notice(w), "BOUNCE cancelled");
  EXPECT_FALSE(fs::exists(mp4));
  EXPECT_TRUE(fs::exists(take / "timeline.bin"));
  EXPECT_TRUE(w.until([&] { return w.shown("notice_text"); }));
  w.shot("bounce_cancelled");
}

TEST(BounceWindow, TheOfferAndTheRowBounceTheSameGrainAndAltGivesOther) {
  CaptureWindow w({.gpu = true, .canvas = false});
  const fs::path take = write_sand_take(w, 0.2);
  const std::string file = "quillora_" + std::to_string(kSeconds) + "_1024.mp4";
  const fs::path mp4 = w.takes.parent_path() / file;
  QLR_OPEN(w);
  const auto offer = [&] {
    w.state->bounce_offer = std::make_shared<BounceOffer>(BounceOffer{take, 0.2});
    return w.until([&] { return w.shown("offer_bounce"); });  // after any notice has gone
  };
  const auto decoded = [&] {
    const capture::test::DecodedFile d = capture::test::decode_mp4(mp4);
    EXPECT_EQ(d.luma.size(), 6u) << "0.2 s at 30 frames per second";
    for (const auto& plane : d.luma) EXPECT_EQ(plane.size(), 1024u * 1024u);
    EXPECT_FALSE(d.sound.empty());
    return d.luma;
  };
  std::string text;

  // The offer's BOUNCE, a plain click: the take's own grain.
  ASSERT_TRUE(offer());
  w.click("offer_bounce");
  EXPECT_FALSE(w.state->bounce_offer) << "the offer gives way to the bounce";
  ASSERT_TRUE(w.state->bounce_job);
  QLR_BOUNCE_NOTICE(w, text);
  EXPECT_EQ(text, "BOUNCE complete \u2713  \u00b7  " + file);
  // The notice names the file; inside the host's process no file manager is started.
  w.run(0.3);
  EXPECT_EQ(testing::read_file(w.opened).find(mp4.string()), std::string::npos);
  const auto own = decoded();

  // A takes row's BOUNCE gives the very same pictures.
  w.open_export_page();
  ASSERT_TRUE(w.until([&] { return w.shown("take_bounce:0"); }));
  w.run(0.3);
  w.click("take_bounce:0");
  ASSERT_TRUE(w.state->bounce_job);
  QLR_BOUNCE_NOTICE(w, text);
  EXPECT_EQ(text, "BOUNCE complete \u2713  \u00b7  " + file);
  EXPECT_TRUE(decoded() == own) << "the same take bounced twice gives the same grain";
  w.input->tap(XK_Escape);
  w.run(0.3);

  // Alt held on the offer's BOUNCE: fresh grain.
  ASSERT_TRUE(offer());
  w.hover("offer_bounce");
  w.shot("bounce_offer");
  w.alt_click("offer_bounce");
  ASSERT_TRUE(w.state->bounce_job);
  QLR_BOUNCE_NOTICE(w, text);
  EXPECT_EQ(text, "BOUNCE complete \u2713  \u00b7  " + file);
  // Seen while the notice lasts: decoding the file can take longer than that on a busy machine.
  EXPECT_TRUE(w.until([&] { return w.shown("notice_text"); }));
  w.shot("bounce_complete");
  EXPECT_FALSE(decoded() == own) << "Alt gives other grain";
}

}  // namespace
}  // namespace qlr::capture_test
