// A live recording on the real plug-in object, renderer and encoder: the audio thread's capture, the
// canvas's frames and the take's files, as the editor drives them.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "capture/mp4_probe.hpp"
#include "capture/recording.hpp"
#include "capture/recording_fixture.hpp"
#include "capture/take_fixture.hpp"
#include "common/denormals.hpp"
#include "core/test_params.hpp"
#include "files/temp_env.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::capture {
namespace {

struct PluginRig {
  qlr::testing::TempDir dir;
  qlr::testing::ScopedEnv env;
  core::testing::TestPlugin fixture;
  std::vector<float> left, right;

  PluginRig() {
    env.set("APPDATA", dir.path().string());
    core::InitContext ctx;
    EXPECT_TRUE(fixture.plugin->plugin_initialize(core::AudioLayout{}, core::BufferConfig{48000.0f, true}, ctx));
  }
  std::shared_ptr<engine::EngineShared> engine() { return fixture.plugin->engine_shared(); }

  void block(std::uint32_t frames, std::vector<fw::NoteEvent> events = {}) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    float* ch[2] = {left.data(), right.data()};
    ScopedFlushToZero ftz;
    fixture.plugin->plugin_process(core::ProcessBuffer{ch, frames}, core::ProcessContext{events, std::nullopt});
  }

  RecordingRequest request(bool keep) {
    RecordingRequest r;
    r.engine = engine();
    r.snapshots = dir / "Snapshots";
    if (keep) r.takes = dir / "Snapshots" / "Takes";
    r.unix_seconds = 1700000000;
    return r;
  }
};

/// 0.25 s of a held note: an audio block of 800 frames, then a canvas frame rendered for its time.
void play_and_draw(PluginRig& rig, Recording& rec, visual::GpuRendererSlot& slot) {
  const std::vector<TimelineFrameRecord> frames = test::synthesized_frames(0.25, VisualSettings{}, false);
  const VisualSettings look;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    rig.block(800, i == 0 ? std::vector<fw::NoteEvent>{{fw::NoteEventKind::NoteOn, 0, 57, 0, -1, 1.0f}}
                          : std::vector<fw::NoteEvent>{});
    visual::FieldUniforms field;
    std::memcpy(&field, frames[i].field.data(), sizeof field);
    const std::optional<visual::ReadbackPixels> image =
        visual::render_frame_guarded(slot, {}, frames[i].view_projection, false, 0, field, look);
    ASSERT_TRUE(image);
    SubmittedFrame f;
    f.pixels = image->bytes.data();
    f.row_pitch = image->bytes_per_row;
    f.now = frames[i].time;
    f.look = &look;
    f.record = frames[i];
    while (rec.submit_frame(f) == SubmitOutcome::Dropped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(RecordingOnThePlugin, KeepsTheTakeFilesAndOffersABounceOnlyAbove512) {
  auto slot = visual::test::gl_slot(kLiveEdge);
  if (!slot) GTEST_SKIP() << "no OpenGL 4.5 renderer";
  slot->sync_readback = true;

  for (const std::uint32_t video_size : {1024u, 512u}) {
    SCOPED_TRACE(video_size);
    PluginRig rig;
    std::shared_ptr<Recording> rec = started(rig.request(true));
    ASSERT_TRUE(rec);
    play_and_draw(rig, *rec, *slot);
    const std::filesystem::path take = *rec->take_folder();
    ::testing::internal::CaptureStdout();
    const double stop = 16 * 800 / 48000.0;  // on the frames' clock, after the last block
    const StopReport r = stop_recording(std::move(rec), video_size, nullptr, stop);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.mp4) << r.failure.value_or("");
    EXPECT_EQ(rig.engine()->capture_on.load(), 0);

    const test::ProbedFile mp4 = test::probe_mp4(*r.mp4);
    ASSERT_EQ(mp4.streams.size(), 2u);
    EXPECT_EQ(mp4.streams[0].width, 512);
    EXPECT_EQ(mp4.streams[0].packets, 17);  // the last picture once more, held to the end
    EXPECT_EQ(mp4.streams[1].sample_rate, 48000);

    // The partly filled chunk at the stop is not captured; silence takes its place up to the stop and
    // on to the end of the last encoded sound frame (13 × 1024 samples), in both raw files, and the
    // take lasts until then.
    EXPECT_EQ(std::filesystem::file_size(take / "audio.f32"), 13u * 1024u * 8u);
    EXPECT_EQ(std::filesystem::file_size(take / "cym.f32"), 13u * 1024u * 12u);
    EXPECT_DOUBLE_EQ(read_take_duration(take), 13 * 1024 / 48000.0);
    Result<std::vector<TimelineEntry>> timeline = read_timeline(take / "timeline.bin");
    ASSERT_TRUE(timeline.ok());
    EXPECT_EQ(timeline->size(), 16u);
    EXPECT_EQ(r.offer.has_value(), video_size > 512);
  }
}

TEST(RecordingOnThePlugin, AnMp4ThatCannotBeCreatedIsRefusedWithItsStep) {
  PluginRig rig;
  std::ofstream(rig.dir / "Snapshots") << "not a folder";
  ::testing::internal::CaptureStderr();
  const Result<std::shared_ptr<Recording>> rec = start_recording(rig.request(false));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(rec);
  EXPECT_EQ(err.rfind("RECORD fallito: create the MP4 file: ", 0), 0u) << err;
  rig.block(512);
  EXPECT_EQ(rig.engine()->capture_on.load(), 0) << "the audio thread captures for no recording";
}

}  // namespace
}  // namespace qlr::capture
