/*
 * Tests the path from live recording to files on disk. Picture frames pass through a bounded
 * channel that drops when full, while sound and stream samples arrive in pooled chunks that
 * pump_recorder_audio writes out and hands back. video_writer_main joins the two: it takes frames
 * until the sender is gone, scales them to the video's size, and finishes the MP4 and the take
 * folder. The tests play the audio thread and the frame sender themselves, then read the results
 * back from disk.
 */
#include "capture/encoder_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "capture/mp4_probe.hpp"
#include "capture/take_format.hpp"
#include "files/temp_env.hpp"

namespace qlr::capture {
namespace {

using namespace std::chrono_literals;

// Covers enlarging, shrinking, rounding and a buffer that does not fit its stated edge.
TEST(ResizeSquare, BilinearWithHalfPixelCentres) {
  const std::vector<std::uint8_t> one{10, 20, 30, 40};
  const std::vector<std::uint8_t> up = resize_rgba_square(one, 1, 4);
  // 4 × 4 pixels of 4 bytes each. With a single source pixel, each output pixel must be a copy of
  // it.
  ASSERT_EQ(up.size(), 64u);
  for (std::size_t i = 0; i < up.size(); i += 4) {
    EXPECT_EQ(std::vector<std::uint8_t>(up.begin() + i, up.begin() + i + 4), one);
  }
  // Averages round halves away from zero: (0 + 1 + 0 + 0) / 4 → 0, (1 + 1 + 1 + 0) / 4 → 1, 254.5 → 255.
  const std::vector<std::uint8_t> four{0, 1, 255, 255, 1, 1, 255, 255, 0, 1, 254, 255, 0, 0, 254, 255};
  EXPECT_EQ(resize_rgba_square(four, 2, 1), (std::vector<std::uint8_t>{0, 1, 255, 255}));

  // 2 → 4: outer pixels copy the edge, inner ones mix 3:1.
  const std::vector<std::uint8_t> row{0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0, 100, 100, 100, 100};
  // Output centres map to (x + 0.5) * 2 / 4 - 0.5, which is -0.25, 0.25, 0.75 and 1.25. The outer
  // two are clamped to the edge, and the inner ones give 25 and 75 between 0 and 100.
  const std::vector<std::uint8_t> wide = resize_rgba_square(row, 2, 4);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[4], 25);
  EXPECT_EQ(wide[8], 75);
  EXPECT_EQ(wide[12], 100);
  // 16 bytes cannot be a 3 × 3 image, which needs 36, so the call throws instead of reading past
  // the end.
  EXPECT_THROW(resize_rgba_square(row, 3, 4), std::logic_error);
}

// The channel holds four frames. The sender must not wait for room, so further frames are refused
// and counted as dropped.
TEST(FrameChannel, FullChannelDropsWithoutWaiting) {
  FrameChannel ch = make_frame_channel();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ch.sender.try_send({{}, double(i)}), SendOutcome::Sent);
  // Nothing receives: a send that waited for room would never return.
  EXPECT_EQ(ch.sender.try_send({{}, 4.0}), SendOutcome::Full);
  EXPECT_EQ(ch.sender.try_send({{}, 5.0}), SendOutcome::Full);
  EXPECT_EQ(ch.sender.dropped(), 2u);

  RecorderFrame f;
  EXPECT_EQ(ch.receiver.receive(f, 0ms), ReceiveOutcome::Frame);
  EXPECT_EQ(f.time, 0.0);
  // One receive freed one place, so sending works again after the channel had been full.
  EXPECT_EQ(ch.sender.try_send({{}, 6.0}), SendOutcome::Sent);

  // After the sender is gone every queued frame still arrives, in order, then the end.
  { FrameSender gone = std::move(ch.sender); }
  std::vector<double> times;
  while (ch.receiver.receive(f, 0ms) == ReceiveOutcome::Frame) times.push_back(f.time);
  // Frames 4 and 5 were refused while the channel was full and 0 was already taken, so 6 follows
  // directly after 3.
  EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 6}));
  EXPECT_EQ(ch.receiver.receive(f, 0ms), ReceiveOutcome::Disconnected);
}

TEST(FrameChannel, TimesOutAndReportsAGoneReceiver) {
  FrameChannel ch = make_frame_channel();
  RecorderFrame f;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(ch.receiver.receive(f, 5ms), ReceiveOutcome::Timeout);
  // The receiver must wait out the whole time when nothing arrives, as returning early would turn
  // a polling loop into a busy one.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 5ms);
  { FrameReceiver gone = std::move(ch.receiver); }
  EXPECT_EQ(ch.sender.try_send({{}, 0.0}), SendOutcome::Disconnected);
  // A frame refused because the receiver is gone does not count as dropped; the counter is for a
  // full channel.
  EXPECT_EQ(ch.sender.dropped(), 0u);
}

// The engine block as the audio thread leaves it: chunks taken from the free pools, filled and
// queued.
struct Blocks {
  std::shared_ptr<engine::EngineShared> shared = engine::engine_shared_new();

  // `skipped` is the number of sound frames lost just before this chunk. Each frame fills two
  // floats.
  void add_output(std::uint32_t frames, std::uint64_t skipped, float value) {
    add(shared->capture_free, shared->capture_filled, frames, frames * 2, skipped, value);
  }
  // Each triple fills three floats, and no loss is reported.
  void add_stream(std::uint32_t triples, float value) {
    add(shared->stream_free, shared->stream_filled, triples, triples * 3, 0, value);
  }
  /// Chunks in a free pool (all of them are counted, none is kept).
  static std::size_t free_count(engine::BoundedQueue<engine::SampleChunk*>& pool) {
    std::vector<engine::SampleChunk*> taken;
    for (engine::SampleChunk* c = nullptr; pool.try_pop(c);) taken.push_back(c);
    for (engine::SampleChunk* c : taken) pool.try_push(c);
    return taken.size();
  }

 private:
  static void add(engine::BoundedQueue<engine::SampleChunk*>& pool,
                  engine::BoundedQueue<engine::FilledChunk>& filled, std::uint32_t count, std::size_t used,
                  std::uint64_t skipped, float value) {
    engine::SampleChunk* c = nullptr;
    ASSERT_TRUE(pool.try_pop(c));
    // Marks the whole chunk first, so anything written out from beyond the used part would show up
    // as -9 in the files.
    c->fill(-9.0f);
    // Some tests pass a count too large for a chunk on purpose. The fill is limited to the chunk's
    // size, while `count` is queued unchanged for the pump to reject.
    std::fill_n(c->begin(), std::min(used, c->size()), value);
    ASSERT_TRUE(filled.try_push({c, count, skipped}));
  }
};

// Pumps three sound chunks with a gap between them and two stream chunks, then checks the raw
// files sample by sample and that the buffers came back.
TEST(PumpRecorderAudio, WritesRawFilesFillsGapsAndReturnsBuffers) {
  testing::TempDir dir;
  Result<Mp4Writer> w = open_mp4_writer(dir / "a.mp4", 64, 64, 48000.0, 10.0);
  ASSERT_TRUE(w.ok()) << w.error();
  Blocks blocks;
  engine::EngineShared& sh = *blocks.shared;
  blocks.add_output(1024, 0, 0.25f);
  blocks.add_output(1024, 1024, 0.5f);  // the audio thread found no free chunk for 1024 frames
  blocks.add_output(1024, 0, 0.75f);
  blocks.add_stream(682, 0.125f);
  blocks.add_stream(10, 1.0f);
  {
    // Both files live in this inner scope, so they are closed, with their buffers written out,
    // before the test reads them.
    std::optional<BufferedFile> cym = BufferedFile::create(dir / "cym.f32");
    std::optional<BufferedFile> audio = BufferedFile::create(dir / "audio.f32");
    ASSERT_TRUE(pump_recorder_audio(*w, sh, &*cym, &*audio).ok());
  }
  // Three chunks of 1024 frames plus the 1024 skipped ones, which are written as silence and keep
  // later sound at its proper time.
  EXPECT_EQ(w->audio_frames_written(), 4096u);
  // Each chunk must return to its free pool, or the audio thread would in time have none left to
  // fill.
  EXPECT_EQ(Blocks::free_count(sh.capture_free), engine::SAMPLE_CHUNKS);
  EXPECT_EQ(Blocks::free_count(sh.stream_free), engine::SAMPLE_CHUNKS);

  const std::string audio = testing::read_file(dir / "audio.f32");
  ASSERT_EQ(audio.size(), 4u * 8192u);
  // Copies the bytes instead of casting the pointer, since the text buffer holds no float objects.
  // Channel 0 is left, 1 is right.
  auto sample = [&](std::size_t frame, int ch) {
    float v;
    std::memcpy(&v, audio.data() + (frame * 2 + ch) * 4, 4);
    return v;
  };
  EXPECT_EQ(sample(1023, 1), 0.25f);
  // The gap goes before the chunk that reports it: frames 1024 to 2047 are silent and that chunk's
  // own sound starts at 2048.
  EXPECT_EQ(sample(1024, 0), 0.0f);
  EXPECT_EQ(sample(2047, 1), 0.0f);
  EXPECT_EQ(sample(2048, 0), 0.5f);
  EXPECT_EQ(sample(4095, 1), 0.75f);
  // 682 + 10 triples of 12 bytes each; the partly filled second chunk adds just its ten.
  EXPECT_EQ(testing::read_file(dir / "cym.f32").size(), 692u * 12u);

  // Without side files only the MP4 gets the sound.
  blocks.add_output(512, 0, 0.1f);
  ASSERT_TRUE(pump_recorder_audio(*w, sh, nullptr, nullptr).ok());
  EXPECT_EQ(w->audio_frames_written(), 4608u);

  blocks.add_output(1025, 0, 0.0f);
  // One frame more than a sound chunk may hold. A count like this breaks the engine's contract, so
  // it throws instead of coming back as an error result.
  EXPECT_THROW((void)pump_recorder_audio(*w, sh, nullptr, nullptr), std::logic_error);
  blocks.add_stream(683, 0.0f);
  // The same limit for the stream, where 682 triples are accepted and 683 are not.
  EXPECT_THROW((void)pump_recorder_audio(*w, sh, nullptr, nullptr), std::logic_error);
}

// Bytes left over after the last whole float are ignored.
std::vector<float> floats_of(const std::string& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The stream file has no time stamps, so a triple's position is its time. When the stream loses
// frames, the pump must fill the hole, or all later triples would sit beside the wrong sound.
TEST(PumpRecorderAudio, DroppedStreamFramesKeepTheStreamBesideTheSound) {
  testing::TempDir dir;
  Result<Mp4Writer> w = open_mp4_writer(dir / "a.mp4", 64, 64, 48000.0, 10.0);
  ASSERT_TRUE(w.ok()) << w.error();
  Blocks blocks;
  engine::EngineShared& sh = *blocks.shared;
  std::optional<BufferedFile> cym = BufferedFile::create(dir / "cym.f32");
  std::optional<BufferedFile> audio = BufferedFile::create(dir / "audio.f32");

  // The audio thread's side: frame k carries k + 1 in both lanes. From frame 1500 to 3999 the stream
  // finds its free pool empty, as when its buffers are all held elsewhere, so it drops frames.
  constexpr std::uint32_t kFrames = 8192;
  // The stream gets no free chunks from the first frame number up to, but not including, the
  // second.
  constexpr std::uint32_t kStarved = 1500, kFed = 4000;
  engine::ChunkFill output_fill, stream_fill;
  std::vector<engine::SampleChunk*> held;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    if (k >= kStarved && k < kFed) {
      // Repeated for each starved frame because the pump below returns chunks to the pool every
      // 512 frames, and the stream would otherwise pick those up.
      for (engine::SampleChunk* c = nullptr; sh.stream_free.try_pop(c);) held.push_back(c);
    }
    if (k == kFed) {
      for (engine::SampleChunk* c : held) sh.stream_free.try_push(c);
    }
    // Counting from 1 leaves zero free to mean a filled gap when the files are checked.
    const float v = static_cast<float>(k + 1);
    const float output[2] = {v, v};
    const float stream[3] = {v, v, v};
    engine::fill_chunk_frame(sh, engine::capture_lane(sh), output_fill, output,
                             engine::CAPTURE_CHUNK_FRAMES);
    engine::fill_chunk_frame(sh, engine::stream_lane(sh), stream_fill, stream, engine::STREAM_CHUNK_FRAMES);
    // Pumping along the way, as the worker would, returns the sound chunks so that the sound
    // itself loses nothing.
    if (k % 512 == 511) {
      ASSERT_TRUE(pump_recorder_audio(*w, sh, &*cym, &*audio).ok());
    }
  }
  ASSERT_TRUE(pump_recorder_audio(*w, sh, &*cym, &*audio).ok());
  // Closes both files so that their last buffered bytes are on disk before they are read.
  cym.reset();
  audio.reset();

  const std::vector<float> sound = floats_of(testing::read_file(dir / "audio.f32"));
  const std::vector<float> trace = floats_of(testing::read_file(dir / "cym.f32"));
  ASSERT_EQ(sound.size(), 2u * kFrames);
  // Whole chunks, the gap and the whole chunks after it.
  constexpr std::uint32_t kChunk = engine::STREAM_CHUNK_FRAMES;
  // With chunks of 682 triples, the 4192 frames after the gap make six whole chunks, or 4092
  // triples, for 8092 in all. The last 100 are still in a chunk that was never queued.
  ASSERT_EQ(trace.size(), 3u * (kFed + (kFrames - kFed) / kChunk * kChunk));
  std::size_t gap = 0;
  for (std::size_t i = 0; i < trace.size() / 3; ++i) {
    ASSERT_EQ(sound[2 * i], static_cast<float>(i + 1)) << i;
    // No real sample is zero, so this is gap filling. Each other triple must equal the sound frame
    // at the same index.
    if (trace[3 * i] == 0.0f) {
      ++gap;
      continue;
    }
    ASSERT_EQ(trace[3 * i], sound[2 * i]) << "triple " << i << " is not beside its sound frame";
  }
  // Guards the test itself: without a gap, the comparison above would prove nothing about dropped
  // frames.
  EXPECT_GT(gap, 0u);
}

std::vector<std::uint8_t> flat_frame(std::uint32_t edge, std::uint8_t v) {
  return std::vector<std::uint8_t>(std::size_t{edge} * edge * 4, v);
}

// Frames are 32 pixels wide and the video 64, so they are scaled unless a test changes
// `frame_edge`. The arguments share ownership of the engine block, which therefore outlives a
// temporary Blocks.
VideoWriterArgs args_for(FrameReceiver receiver, const testing::TempDir& dir, const Blocks& blocks) {
  VideoWriterArgs args{std::move(receiver),
                       dir / "quillora_1.mp4",
                       dir / "quillora_1.take",
                       blocks.shared,
                       32,
                       64,
                       48000.0,
                       10.0,
                       nullptr,
                       nullptr};
  // The take folder has to exist before the worker runs, as the tests look there for its side
  // files.
  std::filesystem::create_directories(*args.take_folder);
  return args;
}

// Stopping means destroying the sender. Frames and sound queued before that must still be written,
// and then the MP4 and take.json are completed.
TEST(VideoWriterMain, DrainsQueuedFramesThenWritesTakeAndFinishes) {
  testing::TempDir dir;
  Blocks blocks;
  for (int i = 0; i < 12; ++i) blocks.add_output(1024, 0, 0.3f);
  blocks.add_stream(682, 0.2f);
  FrameChannel ch = make_frame_channel();
  // Smaller frames than the video are scaled up; the times are not in order.
  ASSERT_EQ(ch.sender.try_send({flat_frame(32, 90), 0.0}), SendOutcome::Sent);
  ASSERT_EQ(ch.sender.try_send({flat_frame(32, 120), 0.1}), SendOutcome::Sent);
  ASSERT_EQ(ch.sender.try_send({flat_frame(32, 150), 0.25}), SendOutcome::Sent);
  ASSERT_EQ(ch.sender.try_send({flat_frame(32, 180), 0.2}), SendOutcome::Sent);
  auto incomplete = std::make_shared<std::atomic<bool>>(false);
  VideoWriterArgs args = args_for(std::move(ch.receiver), dir, blocks);
  args.timeline_incomplete = incomplete;
  { FrameSender stop = std::move(ch.sender); }  // Stop with every frame still queued

  Result<EncoderOutcome> result = video_writer_main(std::move(args));
  ASSERT_TRUE(result.ok()) << result.error();

  const test::ProbedFile mp4 = test::probe_mp4(dir / "quillora_1.mp4");
  ASSERT_TRUE(mp4.opened);
  ASSERT_EQ(mp4.streams.size(), 2u);
  EXPECT_EQ(mp4.streams[0].width, 64);
  // The sound (12 blocks, 0.256 s) runs past the last frame (0.25 s): the last picture is held to its
  // end, which is the take's duration, and the visual stream is filled up to it.
  EXPECT_EQ(mp4.streams[0].packets, 5);
  EXPECT_EQ(mp4.streams[1].sample_rate, 48000);
  const auto take = dir / "quillora_1.take";
  EXPECT_EQ(testing::read_file(take / "take.json"),
            take_json_text({12 * 1024 / 48000.0, (dir / "quillora_1.mp4").string(), 48000.0}));
  EXPECT_EQ(testing::read_file(take / "audio.f32").size(), 12u * 8192u);
  // Only 682 triples were queued, but the file holds 12288 of them, one for each sound frame.
  EXPECT_EQ(testing::read_file(take / "cym.f32").size(), 12u * 1024u * 12u);
  EXPECT_TRUE(is_take_folder(take));
}

// A recording stopped before any picture arrived still has to give a playable sound track and a
// readable take.
TEST(VideoWriterMain, NoFramesStillGivesSoundAndZeroDuration) {
  testing::TempDir dir;
  Blocks blocks;
  for (int i = 0; i < 8; ++i) blocks.add_output(1024, 0, 0.3f);
  FrameChannel ch = make_frame_channel();
  VideoWriterArgs args = args_for(std::move(ch.receiver), dir, blocks);
  auto incomplete = std::make_shared<std::atomic<bool>>(true);  // the timeline broke meanwhile
  args.timeline_incomplete = incomplete;
  // Stops from another thread, because video_writer_main keeps this one busy until the sender is
  // gone.
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);  // at least one 40 ms wait passes first
    FrameSender stop = std::move(ch.sender);
  });
  Result<EncoderOutcome> result = video_writer_main(std::move(args));
  stopper.join();
  ASSERT_TRUE(result.ok()) << result.error();
  const test::ProbedFile mp4 = test::probe_mp4(dir / "quillora_1.mp4");
  ASSERT_TRUE(mp4.opened);
  // The video track, declared before the first fragment, stays empty; the sound is all there.
  ASSERT_EQ(mp4.streams.size(), 2u);
  EXPECT_EQ(mp4.streams[0].packets, 0);
  EXPECT_EQ(mp4.streams[1].codec, "aac");
  // The tolerance of 0.03 s is a little more than one AAC frame, which lasts 1024 / 48000 s, or
  // about 0.021 s.
  EXPECT_NEAR(mp4.streams[1].seconds, 8192 / 48000.0, 0.03);
  // Without a frame the take lasts as long as its sound.
  EXPECT_EQ(read_take_duration(dir / "quillora_1.take"), 8192 / 48000.0);
  const std::string take = testing::read_file(dir / "quillora_1.take" / "take.json");
  // The flag was set before the worker ran, and it must end up in take.json so that a reader can
  // tell the timeline has holes.
  EXPECT_NE(take.find("\"timeline_incomplete\": true,"), std::string::npos);
}

// A frame that cannot be written ends the worker with an error. Without take.json the folder does
// not pass for a finished take, yet the data that had arrived stays on disk.
TEST(VideoWriterMain, FailedFrameEndsWithAnUnfinishedMp4AndNoTake) {
  testing::TempDir dir;
  Blocks blocks;
  blocks.add_output(1024, 0, 0.3f);
  FrameChannel ch = make_frame_channel();
  ASSERT_EQ(ch.sender.try_send({flat_frame(32, 90), 0.0}), SendOutcome::Sent);
  // A frame without any pixels, queued behind a good one, so the failure comes after the MP4 has
  // been started.
  ASSERT_EQ(ch.sender.try_send({{}, 0.1}), SendOutcome::Sent);
  VideoWriterArgs args = args_for(std::move(ch.receiver), dir, blocks);
  args.frame_edge = 64;  // equal edges: the empty frame reaches the writer as it is
  { FrameSender stop = std::move(ch.sender); }

  Result<EncoderOutcome> result = video_writer_main(std::move(args));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "frame too short");
  EXPECT_TRUE(std::filesystem::exists(dir / "quillora_1.mp4")) << "what was written is kept, unfinished";
  EXPECT_FALSE(std::filesystem::exists(dir / "quillora_1.take" / "take.json"));
  // One block of 1024 stereo frames at 8 bytes each.
  EXPECT_EQ(testing::read_file(dir / "quillora_1.take" / "audio.f32").size(), 8192u);  // what arrived is kept
}

// The MP4 is opened before the side files, so a failure there leaves the take folder empty. The
// sender is still alive here, so the worker must return without waiting for frames.
TEST(VideoWriterMain, UnopenableMp4CreatesNoSideFiles) {
  testing::TempDir dir;
  FrameChannel ch = make_frame_channel();
  VideoWriterArgs args = args_for(std::move(ch.receiver), dir, Blocks{});
  args.mp4 = dir / "missing" / "x.mp4";
  Result<EncoderOutcome> result = video_writer_main(std::move(args));
  ASSERT_FALSE(result.ok());
  // Finding the text at position 0 makes this a test of how the message begins; what follows it
  // depends on the system.
  EXPECT_EQ(result.error().rfind("create the MP4 file: ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "quillora_1.take"));
}

}  // namespace
}  // namespace qlr::capture
