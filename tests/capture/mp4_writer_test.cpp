/*
 * Checks the pure helpers of the MP4 writer with tables of inputs and results, then the writer
 * itself on real files in temporary folders. The writer tests follow one path: open, feed pictures
 * and sound, then finalize or drop. Both endings consume the writer, so values such as its audio
 * count are read before them. What reached the disk is judged by opening the file again with the
 * demuxer, not by the writer's own word.
 */
#include "capture/mp4_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "capture/mp4_probe.hpp"
#include "files/temp_env.hpp"

namespace qlr::capture {
namespace {

TEST(Mp4Bitrate, FollowsFrameSizeAndQualityWithinClamp) {
  struct Case {
    std::uint32_t edge;
    double quality;
    std::uint32_t bitrate;
  };
  // The rate grows with the area and with the quality: 2048 has 16 times the area of 512, so 2.5
  // Mbps becomes 40. The ends are clamped: 128 at 10.0 would give 156,250 and is raised to 1.5
  // Mbps, and 4096 at 40.0 would give 640 Mbps and is held at 240.
  for (const Case& c : {Case{512, 10.0, 2'500'000}, Case{512, 22.0, 5'500'000}, Case{512, 40.0, 10'000'000},
                        Case{128, 10.0, 1'500'000}, Case{4096, 40.0, 240'000'000}, Case{2048, 10.0, 40'000'000}}) {
    EXPECT_EQ(video_bitrate(c.edge, c.edge, c.quality), c.bitrate) << c.edge << " at " << c.quality;
  }
}

TEST(Mp4Bitrate, AttemptsFallBackTo60MbpsOnlyAboveIt) {
  EXPECT_EQ(encoder_attempts(2'500'000),
            (std::vector<EncoderAttempt>{{2'500'000, false}, {2'500'000, true}}));
  // Exactly 60 Mbps adds no fallback pair, which would only repeat the first one.
  EXPECT_EQ(encoder_attempts(60'000'000).size(), 2u);
  EXPECT_EQ(encoder_attempts(240'000'000), (std::vector<EncoderAttempt>{{240'000'000, false},
                                                                         {240'000'000, true},
                                                                         {60'000'000, false},
                                                                         {60'000'000, true}}));
}

TEST(Mp4Samples, FloatToSixteenBits) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // Input is clamped to ±1 and scaled by 32767, and the fraction is cut toward zero: 0.5 gives
  // 16383.5, stored as 16383. The negative end is therefore -32767, not -32768.
  for (const Case& c : {Case{1.5f, 32767}, Case{-1.5f, -32767}, Case{0.5f, 16383}, Case{-0.5f, -16383},
                        Case{0.0f, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                        Case{-std::numeric_limits<float>::infinity(), -32767}}) {
    EXPECT_EQ(sample_to_s16(c.in), c.out) << c.in;
  }
}

TEST(Mp4Timestamps, VideoTimesStrictlyIncrease) {
  // A previous time of -1 means no frame yet; with nothing to measure from, the duration is a
  // sixtieth of a second in units of 100 ns.
  const VideoSampleTime first = video_sample_time(0.0, -1);
  EXPECT_EQ(first.time, 0);
  EXPECT_EQ(first.duration, 166'667);

  // 0.5 s is 5,000,000 units, the same as the previous frame, so the time is pushed on by one unit
  // to keep the order strict.
  const VideoSampleTime same = video_sample_time(0.5, 5'000'000);
  EXPECT_EQ(same.time, 5'000'001);
  EXPECT_EQ(same.duration, 1);

  const VideoSampleTime later = video_sample_time(0.51, 5'000'000);
  EXPECT_EQ(later.time, 5'100'000);
  EXPECT_EQ(later.duration, 100'000);

  EXPECT_EQ(time_to_100ns(std::numeric_limits<double>::quiet_NaN()), 0);
  // A time too large for 64 bits saturates instead of overflowing in the conversion.
  EXPECT_EQ(time_to_100ns(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(time_to_100ns(0.00000005), 1);  // halves round away from zero
}

TEST(Mp4Errors, StepNameDescriptionAndCode) {
  // The code is the negative error as 32 unsigned bits: -22 reads as 0xFFFFFFEA. A code of 0 gets
  // no description, just the number.
  EXPECT_EQ(step_error("encode a video frame", AVERROR(EINVAL)), "encode a video frame: Invalid argument (0xFFFFFFEA)");
  EXPECT_EQ(step_error("add the audio stream", 0), "add the audio stream: 0x00000000");
}

TEST(Mp4Errors, MissingMediaLibrariesAreNamedWithWhatToInstall) {
  const Result<void> loaded = load_media_libraries(
      {"libavutil-absent.so.1", "libswscale.so.6", "libavcodec.so.59", "libavformat.so.59"});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("libavutil-absent.so.1"), std::string::npos) << loaded.error();
  EXPECT_NE(loaded.error().find("install FFmpeg's libavcodec, libavformat, libavutil and libswscale"),
            std::string::npos)
      << loaded.error();
}

std::vector<std::uint8_t> gradient_frame(std::uint32_t edge, int shift) {
  std::vector<std::uint8_t> px(std::size_t{edge} * edge * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // Wraps at 256; `shift` moves the ramp so that successive frames differ.
    px[i] = static_cast<std::uint8_t>(i / 4 + static_cast<std::size_t>(shift));
    // `i` counts bytes, so this steps once per 64 pixels, which is once per row when the edge is
    // 64.
    px[i + 1] = static_cast<std::uint8_t>(i / 256);
    px[i + 2] = 128;
    px[i + 3] = 0;  // alpha is never encoded
  }
  return px;
}

// `start` is the position of the block in the whole tone, so that consecutive blocks join without
// a jump in phase. The right channel is the left one negated.
std::vector<float> sine_block(std::size_t frames, std::size_t start, double rate) {
  std::vector<float> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(start + i) / rate));
    out[i * 2] = v;
    out[i * 2 + 1] = -v;
  }
  return out;
}

TEST(Mp4Writer, WritesH264AndStereoAacThatReadBack) {
  testing::TempDir dir;
  const auto path = dir / "clip.mp4";
  Result<Mp4Writer> w = open_mp4_writer(path, 64, 64, 48000.0, 10.0);
  ASSERT_TRUE(w.ok()) << w.error();
  for (int f = 0; f < 16; ++f) {
    ASSERT_TRUE(write_video_frame(*w, gradient_frame(64, f * 3), f / 60.0).ok());
  }
  // 16 frames at 60 fps are 0.2667 s; give the same amount of sound in engine-sized blocks.
  for (std::size_t start = 0; start < 12800; start += 1024) {
    ASSERT_TRUE(write_audio_block(*w, sine_block(1024, start, 48000.0)).ok());
  }
  // The loop steps past 12,800 in whole blocks: 13 × 1024 = 13,312 frames.
  EXPECT_EQ(w->audio_frames_written(), 13312u);
  ASSERT_TRUE(finalize_mp4(std::move(w).value()).ok());

  const test::ProbedFile file = test::probe_mp4(path);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.streams.size(), 2u);
  const test::ProbedStream& video = file.streams[0];
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(video.width, 64);
  EXPECT_EQ(video.height, 64);
  EXPECT_EQ(video.packets, 16);
  EXPECT_NEAR(video.seconds, 16 / 60.0, 0.002);
  const test::ProbedStream& audio = file.streams[1];
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sample_rate, 48000);
  // The tolerance is one AAC frame of 1024 samples.
  EXPECT_NEAR(audio.seconds, 13312 / 48000.0, 1024 / 48000.0);
}

TEST(Mp4Writer, CountsOnlyWholeStereoFrames) {
  testing::TempDir dir;
  Result<Mp4Writer> w = open_mp4_writer(dir / "a.mp4", 64, 64, 44100.0, 10.0);
  ASSERT_TRUE(w.ok()) << w.error();
  // An odd count: 1023 stereo frames and one sample over.
  std::vector<float> samples(2047, 0.25f);
  ASSERT_TRUE(write_audio_block(*w, samples).ok());
  EXPECT_EQ(w->audio_frames_written(), 1023u);
  // The lone sample makes no frame with the one left over before; if leftovers were carried, the
  // count would now be 1024.
  ASSERT_TRUE(write_audio_block(*w, std::span(samples).first(1)).ok());
  EXPECT_EQ(w->audio_frames_written(), 1023u);
  ASSERT_TRUE(write_audio_silence(*w, 2500).ok());
  EXPECT_EQ(w->audio_frames_written(), 3523u);

  EXPECT_EQ(write_video_frame(*w, std::vector<std::uint8_t>(64 * 64 * 4 - 1), 0.0).error(), "frame too short");
  // A refused picture must not move the video clock, which still reads as no frame yet.
  EXPECT_EQ(w->last_video_time(), -1);
  EXPECT_TRUE(finalize_mp4(std::move(w).value()).ok());
}

TEST(Mp4Writer, FailedOpenNamesTheStepAndLeavesNoFile) {
  testing::TempDir dir;
  struct Case {
    std::filesystem::path path;
    double rate;
    std::string step;
  };
  // One case fails on creating the file, the other on a rate the AAC encoder refuses; neither may
  // leave a file at the path.
  for (const Case& c : {Case{dir / "missing" / "x.mp4", 48000.0, "create the MP4 file: No such file or directory "},
                        Case{dir / "odd.mp4", 12345.0, "open the AAC encoder: "}}) {
    Result<Mp4Writer> w = open_mp4_writer(c.path, 64, 64, c.rate, 10.0);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().rfind(c.step, 0), 0u) << w.error();
    // The last 12 characters are the code in brackets: "(0x", eight digits and ")".
    EXPECT_EQ(w.error().substr(w.error().size() - 12, 3), "(0x") << w.error();
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

TEST(Mp4Writer, DroppedWriterLeavesTheFileUnfinished) {
  testing::TempDir dir;
  const auto path = dir / "dropped.mp4";
  Result<Mp4Writer> w = open_mp4_writer(path, 64, 64, 48000.0, 10.0);
  ASSERT_TRUE(w.ok()) << w.error();
  ASSERT_TRUE(write_video_frame(*w, gradient_frame(64, 0), 0.0).ok());
  // Without finalize the file stays on disk but the demuxer cannot open it, which tells a dropped
  // writer from a finished one.
  drop_mp4_writer(std::move(w).value());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(test::probe_mp4(path).opened);
}

}  // namespace
}  // namespace qlr::capture
