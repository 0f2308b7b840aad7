// Live recordings from the real editor window with the canvas rendering on the machine's OpenGL and
// the plug-in object playing a held note: RECORD clicked and clicked again, a start-up recording that
// stops at its time, and one whose MP4 cannot be created. The MP4 is read back with the demuxer.

#include <cctype>
#include <cmath>

#include "capture/mp4_decode.hpp"
#include "capture/take_format.hpp"
#include "gui/capture/capture_window.hpp"

namespace qlr::capture_test {
namespace {

/// Frames until the canvas's renderer is up; false when this machine has none.
bool canvas_renders(CaptureWindow& w) {
  visual::GpuRendererSlot& slot = w.plugin->renderer_slot()->slot;
  w.until([&] { return slot.renderer || slot.gpu_down; }, 60.0);
  return slot.renderer != nullptr;
}

#define QLR_REQUIRE_CANVAS(w) \
  if (!canvas_renders(w)) GTEST_SKIP() << "no OpenGL renderer for the canvas"

/// The spread of a luma plane (0 for a flat picture).
double spread(const std::vector<std::uint8_t>& plane) {
  double sum = 0.0, squares = 0.0;
  for (const std::uint8_t v : plane) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double n = static_cast<double>(plane.size());
  return n > 0 ? std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0)) : 0.0;
}

double rms(const std::vector<float>& sound) {
  double squares = 0.0;
  for (const float v : sound) squares += static_cast<double>(v) * v;
  return sound.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(sound.size()));
}

/// What a finished recording's MP4 holds, checked against its take.
void expect_pictures_and_sound(const fs::path& mp4, const fs::path& take) {
  const capture::test::ProbedFile probed = capture::test::probe_mp4(mp4);
  ASSERT_EQ(probed.streams.size(), 2u) << mp4;
  EXPECT_EQ(probed.streams[0].codec, "h264");
  EXPECT_EQ(probed.streams[0].width, 512);
  EXPECT_EQ(probed.streams[0].height, 512);
  EXPECT_EQ(probed.streams[1].codec, "aac");
  EXPECT_EQ(probed.streams[1].sample_rate, 48000);

  const capture::test::DecodedFile decoded = capture::test::decode_mp4(mp4);
  ASSERT_GE(decoded.luma.size(), 2u) << "the canvas handed its frames over";
  const Result<std::vector<capture::TimelineEntry>> timeline = capture::read_timeline(take / "timeline.bin");
  ASSERT_TRUE(timeline.ok()) << timeline.error();
  EXPECT_GE(timeline->size() + 1, decoded.luma.size())
      << "every encoded frame has its timeline record (the last one may be shown once more, to the stop)";
  // One length: the pictures, the sound and the take.
  const double video_end = probed.streams[0].start + probed.streams[0].seconds;
  const double sound_end = probed.streams[1].start + probed.streams[1].seconds;
  EXPECT_NEAR(video_end, sound_end, 1.0 / 60.0);
  EXPECT_NEAR(capture::read_take_duration(take), video_end, 1.0 / 60.0);
  double most = 0.0;
  for (const auto& plane : decoded.luma) most = std::max(most, spread(plane));
  EXPECT_GT(most, 4.0) << "the frames show the plate, not a flat picture";
  EXPECT_GT(rms(decoded.sound), 0.005) << "the held note is in the sound";
}

TEST(RecordWindow, RecordClickedTwiceWritesTheViewAndItsSoundAndOffersABounce) {
  // How far into its pass the recording started: the click is taken after the pass began (and after
  // the canvas drew), and the frames' clock starts at the click, when the sound starts to be captured.
  std::optional<double> started_into_pass;
  const auto note_start = [&started_into_pass](GuiContext& gui, GuiState& s) {
    if (s.recording && !started_into_pass) started_into_pass = -s.recording->elapsed(gui.time());
  };
  CaptureWindow w({.gpu = true, .audio = true, .video_size = 1024, .after_canvas = note_start});
  QLR_OPEN(w);
  QLR_REQUIRE_CANVAS(w);
  w.note_on(57);
  w.run(0.5);
  w.click("record_button");
  ASSERT_TRUE(w.state->recording) << "RECORD starts a recording";
  ASSERT_TRUE(started_into_pass);
  EXPECT_GT(*started_into_pass, 0.0) << "the recording's origin is the pass's start, not the click";
  const fs::path mp4 = w.state->recording->mp4();
  ASSERT_TRUE(w.state->recording->take_folder());
  const fs::path take = *w.state->recording->take_folder();
  EXPECT_EQ(w.plugin->engine_shared()->capture_on.load(), 1);
  w.move(ImVec2(4, 4));
  w.run(1.5);  // the canvas asks for its frames while it records
  const auto clock_shown = [&] {
    for (const auto& [name, item] : w.items) {
      if (name.size() >= 4 && name[name.size() - 3] == ':' &&
          std::isdigit(static_cast<unsigned char>(name[0])) && w.shown(name))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(w.until(clock_shown)) << "the capture bar shows the elapsed time";
  w.shot("record_running");
  w.click("record_button");
  EXPECT_FALSE(w.state->recording) << "the second click stops it";
  EXPECT_EQ(w.plugin->engine_shared()->capture_on.load(), 0);
  EXPECT_EQ(w.plugin->engine_shared()->stream_on.load(), 0);
  ASSERT_TRUE(w.state->bounce_offer) << "a kept take with a video size above 512 is offered";
  EXPECT_EQ(w.state->bounce_offer->take_folder, take);
  EXPECT_GT(w.state->bounce_offer->duration, 0.5);
  // Inside the host's process no other program is started: the notice area names the file.
  ASSERT_TRUE(w.until([&] { return w.state->status_line.has_value(); }));
  EXPECT_EQ(w.state->status_line->text, "RECORD salvato: " + mp4.string());
  w.run(0.5);
  EXPECT_EQ(testing::read_file(w.opened).find(mp4.string()), std::string::npos)
      << "the plug-in opened the MP4 in the file manager from the host's process";
  EXPECT_GT(w.peak, 0.01) << "the note sounded";
  expect_pictures_and_sound(mp4, take);
}

TEST(RecordWindow, AStartUpRecordingStopsAtItsTime) {
  CaptureWindow w({.gpu = true, .audio = true, .switches = {{"QLR2_RECORD", "0.8"}}});
  w.note_on(57);  // from the first audio block on
  QLR_OPEN(w);
  // It starts with the canvas's first picture and stops by itself, while the editor stays open.
  const fs::path snapshots = w.takes.parent_path();
  const auto written = [&]() -> std::optional<fs::path> {
    for (const auto& entry : fs::directory_iterator(snapshots)) {
      if (entry.path().extension() == ".mp4") return entry.path();
    }
    return std::nullopt;
  };
  const bool ended =
      w.until([&] { return !w.state->auto_record_secs && !w.state->recording && written(); }, 90.0);
  if (!ended && w.plugin->renderer_slot()->slot.gpu_down) GTEST_SKIP() << "no OpenGL renderer for the canvas";
  ASSERT_TRUE(ended) << "it starts with the first picture and stops by itself";
  const fs::path mp4 = *written();
  const fs::path take = w.takes / (mp4.stem().string() + ".take");
  EXPECT_FALSE(w.state->auto_record_secs);
  // The frame that reached 0.8 s was the last one: every earlier frame is before it.
  const Result<std::vector<capture::TimelineEntry>> timeline = capture::read_timeline(take / "timeline.bin");
  ASSERT_TRUE(timeline.ok() && timeline->size() >= 2);
  EXPECT_GE(timeline->back().frame.time, 0.8);
  EXPECT_LT((*timeline)[timeline->size() - 2].frame.time, 0.8);
  expect_pictures_and_sound(mp4, take);
  w.run(1.0);
  EXPECT_FALSE(w.state->recording) << "once stopped it does not start again";
}

TEST(RecordWindow, AnMp4ThatCannotBeCreatedIsRefusedAtTheClick) {
  CaptureWindow w({.gpu = true});
  // A Snapshots folder in which no file can be made, even by the superuser.
  fs::remove_all(w.takes.parent_path());
  fs::create_directory_symlink("/proc", w.takes.parent_path());
  QLR_OPEN(w);
  QLR_REQUIRE_CANVAS(w);
  w.click("record_button");
  EXPECT_FALSE(w.state->recording) << "a recording without its MP4 started";
  // The click asks for the frame that shows the refusal; without it an idle window showed it only once
  // something else drew.
  ASSERT_TRUE(w.until([&] { return w.state->status_line.has_value(); }));
  EXPECT_EQ(w.state->status_line->text.rfind("RECORD fallito: create the MP4 file: ", 0), 0u)
      << w.state->status_line->text;
  EXPECT_EQ(w.plugin->engine_shared()->capture_on.load(), 0);
  EXPECT_FALSE(w.state->bounce_offer);
}

}  // namespace
}  // namespace qlr::capture_test
