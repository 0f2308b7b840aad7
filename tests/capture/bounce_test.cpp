/*
 * Bounces saved takes into MP4 files and checks the picture, the sound, the file names and the
 * reported errors. The first tests write a take into a temporary Snapshots/Takes tree, steer a
 * fake GPU through a control object shared with the renderer factory, and run bounce_take or
 * start_bounce against a BounceEnvironment whose hooks each test can replace. Between them sit
 * tests of the parts: the sound reader, the grain seed, output names, size fallback, frame counts
 * and time left. The last test needs OpenGL 4.5 and uses the default environment, comparing the
 * decoded MP4 with the sound the engine rendered.
 */
#include "capture/bounce.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "capture/mp4_decode.hpp"
#include "capture/mp4_probe.hpp"
#include "capture/take_fixture.hpp"
#include "capture/take_format.hpp"
#include "engine/harness.hpp"
#include "files/temp_env.hpp"
#include "state/records_json.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::capture {
namespace {

using test::TakeSpec;
using test::write_take;

using namespace std::chrono_literals;

/// Frame records every 1/60 s up to the duration, all of one plate record.
std::vector<TimelineFrameRecord> still_frames(double duration) {
  // The end is inclusive: 0.2 s gives i = 0 to 12, so 13 records, the last one at the take's very
  // end. Computing i / 60.0 afresh each time keeps rounding errors from adding up.
  std::vector<TimelineFrameRecord> out;
  const visual::FieldUniforms plate = visual::test::plate_record();
  for (int i = 0; i / 60.0 <= duration; ++i) {
    TimelineFrameRecord f;
    f.time = i / 60.0;
    std::memcpy(f.field.data(), &plate, sizeof plate);
    out.push_back(f);
  }
  return out;
}

/// A take of `duration` with a steady tone and a short, still timeline.
TakeSpec tone_take(double duration, double sound_seconds) {
  // The sound's length is separate from the take's, so a test can make it run past the end or stop
  // early.
  TakeSpec t;
  t.duration = duration;
  t.frames = still_frames(duration);
  // Counts sound frames at 48 kHz: 0.5 s gives 24000, which become 48000 floats in `audio` and
  // 72000 in `cym`.
  const std::size_t n = static_cast<std::size_t>(sound_seconds * 48000.0);
  for (std::size_t i = 0; i < n; ++i) {
    // The right channel is the left one negated, so swapped or merged channels would change the
    // signal.
    const float v = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    t.audio.push_back(v);
    t.audio.push_back(-v);
    t.cym.insert(t.cym.end(), {v, -v, 0.0f});
  }
  return t;
}

/// A bounce on the fake GPU in a temporary Snapshots/Takes tree.
struct FakeRig {
  testing::TempDir dir;
  std::shared_ptr<visual::FakeGpuControl> gpu = std::make_shared<visual::FakeGpuControl>();
  std::filesystem::path take = dir / "Snapshots" / "Takes" / "quillora_5.take";
  // The factory gets the rig's own control object, so a test can change `gpu->maps` after this
  // call and still reach the renderer. The other hooks keep their defaults until a test sets them.
  BounceEnvironment env() {
    BounceEnvironment e;
    e.renderer = visual::test::fake_factory(gpu);
    return e;
  }
  // Standard error is captured around the bounce because refused encoder sizes are reported there
  // and not in the result; the text stays in `stderr_text` for the test to compare.
  Result<std::filesystem::path> run(BounceRequest r, BounceJob& job, const BounceEnvironment& e) {
    ::testing::internal::CaptureStderr();
    Result<std::filesystem::path> out = bounce_take(r, job, e);
    stderr_text = ::testing::internal::GetCapturedStderr();
    return out;
  }
  // The defaults ask for 1024 pixels at 30 frames a second with the plain grain, not the Alt one.
  BounceRequest request(std::uint32_t size = 1024) { return {take, size, 30, false, 10.0}; }
  // The iterator does not descend and folders add 0, so the Takes folder is not counted. What
  // remains is the finished MP4 or a partial one left behind.
  std::size_t files_in_snapshots() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "Snapshots")) n += e.is_regular_file();
    return n;
  }
  std::string stderr_text;
};

// With maps that finish only on a waiting poll, six frames need at least six such polls; fewer
// would mean that a frame went out without its own image.
TEST(Bounce, EveryFrameWaitsForItsOwnImageAndTheSoundEndsWithThePictures) {
  FakeRig rig;
  // 0.2 s gives 6 frames; the sound runs 0.5 s, past the take's end, and stops there.
  write_take(rig.take, tone_take(0.2, 0.5));
  // Maps complete only at a waiting poll: a bounce that took the newest finished image would get none.
  rig.gpu->maps = visual::FakeMaps::OnWait;
  BounceJob job;
  Result<std::filesystem::path> out = rig.run(rig.request(), job, rig.env());
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, rig.dir / "Snapshots" / "quillora_5_1024.mp4");
  EXPECT_EQ(job.progress.load(), 1000u);
  EXPECT_EQ(job.used_size.load(), 1024u);
  EXPECT_GE(rig.gpu->waiting_polls, 6u);

  const test::ProbedFile probed = test::probe_mp4(*out);
  ASSERT_TRUE(probed.opened);
  ASSERT_EQ(probed.streams.size(), 2u);
  EXPECT_EQ(probed.streams[0].codec, "h264");
  EXPECT_EQ(probed.streams[0].width, 1024);
  EXPECT_EQ(probed.streams[0].packets, 6);
  const test::DecodedFile decoded = test::decode_mp4(*out);
  // The decoded sound is interleaved, so half its size is the frame count. 0.2 s at 48 kHz is 9600
  // frames, while the whole 0.5 s tone would give 24000. The tolerance is one AAC frame, 1024
  // samples per channel, for the codec's padding.
  EXPECT_NEAR(static_cast<double>(decoded.sound.size()) / 2.0, 9600.0, 1024.0);
  EXPECT_TRUE(is_take_folder(rig.take));  // the take is untouched
  // Its rate is what the EXPORT page's bounce time is measured by.
  const std::optional<BounceRate> rate = measured_bounce_rate();
  ASSERT_TRUE(rate);
  EXPECT_EQ(rate->size, 1024u);
  EXPECT_GT(rate->frames_per_second, 0.0);
}

TEST(Bounce, RefusalsNameTheirCauseAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases{
      {"short take", [](const auto& t) { write_take(t, tone_take(0.19, 0.2)); }, "take too short (or empty)"},
      {"no cym.f32", [](const auto& t) { std::filesystem::remove(t / "cym.f32"); },
       "No such file or directory"},
      {"no frames",
       [](const auto& t) {
         // Duration and sound stay valid here, so the empty timeline is the one thing left to
         // refuse.
         TakeSpec s = tone_take(0.5, 0.5);
         s.frames.clear();
         write_take(t, s);
       },
       "timeline: no frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRig rig;
    // A valid take comes first, so `spoil` can either remove one piece of it or write another take
    // in its place.
    write_take(rig.take, tone_take(0.5, 0.5));
    c.spoil(rig.take);
    BounceJob job;
    Result<std::filesystem::path> out = rig.run(rig.request(), job, rig.env());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.message);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "Snapshots" / "quillora_5_1024.mp4"));
  }
}

// When the encoder refuses a size, the bounce goes on to the next entry of bounce_sizes, and the
// file name and `used_size` follow the size that worked.
TEST(Bounce, EncoderRefusalFallsBackToSmallerSizes) {
  FakeRig rig;
  write_take(rig.take, tone_take(0.2, 0.2));
  BounceEnvironment env = rig.env();
  std::vector<std::uint32_t> tried;
  // Stands in for the encoder's opening step: it records each width tried, refuses those above
  // 1024 and passes the rest to the real writer, so the final MP4 is a real one.
  env.open_writer = [&](const std::filesystem::path& p, std::uint32_t w, std::uint32_t h, double rate,
                        double q) -> Result<Mp4Writer> {
    tried.push_back(w);
    if (w > 1024) {
      std::ofstream(p) << "half-made";  // a refusing encoder may leave its file
      return fail("too big " + std::to_string(w));
    }
    return open_mp4_writer(p, w, h, rate, q);
  };
  BounceJob job;
  Result<std::filesystem::path> out = rig.run(rig.request(4096), job, env);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(tried, (std::vector<std::uint32_t>{4096, 2048, 1024}));
  EXPECT_EQ(out->filename(), "quillora_5_1024.mp4");
  EXPECT_EQ(job.used_size.load(), 1024u);
  EXPECT_EQ(rig.stderr_text,
            "BOUNCE: encoder a 4096\u00b2 rifiutato: too big 4096\n"
            "BOUNCE: encoder a 2048\u00b2 rifiutato: too big 2048\n");
  // One file means that the half-made outputs at 4096 and 2048 were deleted before or after the
  // retry, and not just left beside the good one.
  EXPECT_EQ(rig.files_in_snapshots(), 1u);

  // Every size refused: the first refusal's text, no file.
  FakeRig none;
  write_take(none.take, tone_take(0.2, 0.2));
  BounceEnvironment refusing = none.env();
  refusing.open_writer = [&](const std::filesystem::path& p, std::uint32_t w, std::uint32_t, double,
                             double) -> Result<Mp4Writer> {
    std::ofstream(p) << "half-made";
    return fail("no " + std::to_string(w));
  };
  BounceJob job2;
  Result<std::filesystem::path> refused = none.run(none.request(2048), job2, refusing);
  ASSERT_FALSE(refused.ok());
  // 1024 is tried after 2048 and refused as well, but the caller gets the error for the size it
  // asked for, not the last one.
  EXPECT_EQ(refused.error(), "no 2048");
  EXPECT_EQ(none.files_in_snapshots(), 0u);
}

// Stops the bounce at different stages: cancelled before it starts, without a renderer, and with
// image maps that fail. In each case no output may remain and the take must still be recognised as
// one.
TEST(Bounce, CancelAndEveryFailureDeleteTheOutput) {
  struct Case {
    const char* name;
    // Gets the rig, the environment and the job together, since each failure is set up in a
    // different one of them.
    std::function<void(FakeRig&, BounceEnvironment&, BounceJob&)> arrange;
    std::string message;
    std::size_t files_left;
  };
  const std::vector<Case> cases{
      {"cancel", [](FakeRig&, BounceEnvironment&, BounceJob& job) { job.cancel = true; }, "cancelled", 0},
      {"no renderer",
       [](FakeRig&, BounceEnvironment& env, BounceJob&) {
         // The factory's own text, "no GPU", does not reach the caller; the bounce answers with a
         // message that names the size.
         env.renderer = [](std::uint32_t) -> Result<std::unique_ptr<visual::GpuRenderer>> {
           return fail("no GPU");
         };
       },
       "GPU init failed at 1024px", 0},
      {"no image",
       [](FakeRig& rig, BounceEnvironment&, BounceJob&) { rig.gpu->maps = visual::FakeMaps::Fail; },
       "render failed mid-bounce", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRig rig;
    write_take(rig.take, tone_take(0.5, 0.5));
    BounceEnvironment env = rig.env();
    BounceJob job;
    // Has to run after the environment is built and before the bounce starts, because it may
    // replace a hook or set the job's cancel flag.
    c.arrange(rig, env, job);
    Result<std::filesystem::path> out = rig.run(rig.request(), job, env);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.message);
    EXPECT_EQ(rig.files_in_snapshots(), c.files_left);
    EXPECT_TRUE(is_take_folder(rig.take));
  }
}

// Runs bounces on worker threads held by a CaptureThreads: one is cancelled midway, the other runs
// to its end. Only the finished one may reach the reveal hook.
TEST(Bounce, WorkerReportsAndUnloadCancelsARunningBounce) {
  FakeRig rig;
  write_take(rig.take, tone_take(30.0, 0.5));  // 900 frames: still running when the library unloads
  CaptureThreads threads;
  BounceEnvironment env = rig.env();
  env.threads = &threads;
  std::vector<std::filesystem::path> revealed;
  env.reveal = [&](const std::filesystem::path& p) { revealed.push_back(p); };
  std::shared_ptr<BounceJob> job = start_bounce(rig.request(), env);
  EXPECT_EQ(job->requested_size, 1024u);
  // Waits up to about 2 s for the first progress, so that the cancel meets a bounce at work and
  // not one that has yet to begin.
  for (int i = 0; i < 2000 && job->progress.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(job->finished());
  // Once this returns the worker has been joined, so the job's result can be checked at once
  // without polling.
  threads.cancel_and_join_all();
  ASSERT_TRUE(job->finished());
  EXPECT_EQ(job->finished()->kind, BounceResult::Kind::Cancelled);
  EXPECT_EQ(rig.files_in_snapshots(), 0u);
  EXPECT_TRUE(revealed.empty());

  // A finished one is reported and shown.
  FakeRig quick;
  write_take(quick.take, tone_take(0.2, 0.2));
  BounceEnvironment qenv = quick.env();
  // The same CaptureThreads is used again, so cancelling its earlier jobs must not stop it from
  // taking new ones.
  qenv.threads = &threads;
  // This copy of the hook still writes to the same `revealed` list, which the cancelled bounce
  // left empty, so the last check expects exactly one path.
  qenv.reveal = env.reveal;
  ::testing::internal::CaptureStdout();
  std::shared_ptr<BounceJob> done = start_bounce(quick.request(), qenv);
  // Waits up to about 10 s. The checks below rely on the saved line being printed and the path
  // revealed by the time finished() holds a value; a worker that set its result first could fail
  // them.
  for (int i = 0; i < 5000 && !done->finished(); ++i) std::this_thread::sleep_for(2ms);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done->finished());
  EXPECT_EQ(done->finished()->kind, BounceResult::Kind::Done);
  EXPECT_EQ(out, "BOUNCE salvato: " + done->finished()->output.string() + "\n");
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{done->finished()->output});
}

// A pipe may return any number of bytes, so a read can end inside a stereo frame of 8 bytes. The
// reader has to carry the rest over to its next read, or the channels would slip and samples go
// missing.
TEST(Bounce, ShortReadsOfTheSoundKeepTheirPartialFrame) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // 1000 frames holding rising numbers, so a lost, repeated or shifted sample shows up in the
  // final comparison.
  std::vector<float> sound(2 * 1000);
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<float>(i);
  // The writer hands the bytes over 12 at a time: one and a half frames per read.
  std::thread writer([&] {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sound.data());
    for (std::size_t at = 0; at < sound.size() * 4; at += 12) {
      // The 8000 bytes do not divide by 12: after 666 full writes 8 bytes are left, exactly the
      // second half of... one last frame's worth, which this limit sends without running past the
      // buffer.
      const std::size_t n = std::min<std::size_t>(12, sound.size() * 4 - at);
      ASSERT_EQ(::write(fds[1], bytes + at, n), static_cast<ssize_t>(n));
      // The pause lets the reader catch up, so it meets short reads instead of a pipe that is
      // already full of data.
      std::this_thread::sleep_for(50us);
    }
    ::close(fds[1]);
  });
  StereoReader reader(fds[0]);
  // A read gives at most 512 frames. The loop ends when the writer has closed its end of the pipe
  // and nothing is left to read.
  std::vector<float> got, chunk;
  while (reader.read(512, chunk) > 0) got.insert(got.end(), chunk.begin(), chunk.end());
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(got, sound);
}

// The seed is a hash of the take's path, so bouncing a take again gives the same grain. With Alt,
// a value made from the optional pair is XORed into it.
TEST(Bounce, GrainSeedFollowsTheTakesPathAndAltChangesIt) {
  const std::filesystem::path a = "/x/Takes/quillora_1.take";
  // Without Alt the pair is ignored, whatever it holds.
  EXPECT_EQ(bounce_grain_seed(a, false, std::nullopt), bounce_grain_seed(a, false, std::pair{9u, 9u}));
  // The whole path counts: the same file name under another folder gives another seed.
  EXPECT_NE(bounce_grain_seed(a, false, std::nullopt),
            bounce_grain_seed("/y/Takes/quillora_1.take", false, {}));
  // FNV-1a of the empty text is its offset basis; of "a" the published value.
  EXPECT_EQ(bounce_grain_seed("", false, {}), 0xcbf29ce484222325ull);
  EXPECT_EQ(bounce_grain_seed("a", false, {}), 0xaf63dc4c8601ec8cull);
  // The pair 0x10 and 0x3 enters as 0x13.
  EXPECT_EQ(bounce_grain_seed("a", true, std::pair{0x10u, 0x3u}), 0xaf63dc4c8601ec8cull ^ 0x13u);
  // Without a pair Alt still changes the seed, by flipping its lowest bit.
  EXPECT_EQ(bounce_grain_seed("a", true, std::nullopt), 0xaf63dc4c8601ec8cull ^ 1u);
  // A byte that is not UTF-8 counts as U+FFFD.
  EXPECT_EQ(bounce_grain_seed("\xff", false, {}), bounce_grain_seed("\xef\xbf\xbd", false, {}));
}

TEST(Bounce, NamesSizesFramesAndTimeLeft) {
  // The output goes beside the Takes folder, not into it, and the size becomes part of the name.
  EXPECT_EQ(bounce_output_path("/s/Takes/quillora_7.take", 2048), "/s/quillora_7_2048.mp4");
  // Repeated ".take" endings are all removed, not just the last one.
  EXPECT_EQ(bounce_output_path("/s/Takes/a.take.take", 1024), "/s/a_1024.mp4");
  // A bare name has no folder two levels up, so the take itself serves as the folder.
  EXPECT_EQ(bounce_output_path("x.take", 1024), "x.take/x_1024.mp4");
  // Sizes halve down to 1024. A request already at or below that is tried alone, as 512 shows.
  EXPECT_EQ(bounce_sizes(4096), (std::vector<std::uint32_t>{4096, 2048, 1024}));
  EXPECT_EQ(bounce_sizes(2048), (std::vector<std::uint32_t>{2048, 1024}));
  EXPECT_EQ(bounce_sizes(1024), (std::vector<std::uint32_t>{1024}));
  EXPECT_EQ(bounce_sizes(512), (std::vector<std::uint32_t>{512}));
  EXPECT_EQ(bounce_frame_count(0.2, 30), 6u);
  EXPECT_EQ(bounce_frame_count(0.5, 30), 15u);
  // 0.51 s at 60 frames a second is 30.6 frames, which become 31 and are not cut to 30.
  EXPECT_EQ(bounce_frame_count(0.51, 60), 31u);
  // A duration that is not a number gives no frames, where a plain conversion to an integer would
  // be undefined.
  EXPECT_EQ(bounce_frame_count(std::nan(""), 30), 0u);
  // The first argument is the index of the frame just done: index 12 means 13 frames in 13 s, and
  // 113 - 13 = 100 remain.
  EXPECT_EQ(bounce_time_left(12, 113, 13.0), 100u);  // one second a frame, 100 frames to go
  EXPECT_EQ(bounce_time_left(99, 100, 5.0), 0u);
}

// ---- the real renderer and encoder -------------------------------------------------------------

struct Rendered {
  std::vector<float> audio;  ///< interleaved stereo
  // Three floats for each sound frame, so entry 3 * i belongs to the same moment as entry 2 * i of
  // `audio`.
  std::vector<float> cym;
};

/// The real engine holding A3 for `seconds`, offline at 48 kHz.
Rendered engine_holding_a_note(double seconds) {
  engine::testing::OfflineEngine eng(48000.0f);
  // No note-off follows, so the note sounds until the render ends.
  eng.note_on(0, 57);
  const std::vector<engine::Frame> frames = eng.render(static_cast<std::size_t>(seconds * 48000.0));
  Rendered r;
  for (const engine::Frame& f : frames) {
    r.audio.insert(r.audio.end(), {f.l, f.r});
    r.cym.insert(r.cym.end(), {f.x, f.y, f.z});
  }
  return r;
}

/// The offset of `a`'s frames in `b` (left channel) that correlates best, within ±range frames. The
/// whole signal counts, the note's onset included, so the period of a held note cannot mislead it.
long best_lag(const std::vector<float>& a, const std::vector<float>& b, long range) {
  long best = 0;
  double best_score = -1e300;
  const long na = static_cast<long>(a.size() / 2), nb = static_cast<long>(b.size() / 2);
  for (long lag = -range; lag <= range; ++lag) {
    double s = 0.0;
    // Starting at -lag for negative lags keeps the index into `b` from going below zero. Taking
    // every second frame halves the work.
    for (long i = std::max(0L, -lag); i < na && i + lag < nb; i += 2)
      s += double(a[2 * i]) * double(b[2 * (i + lag)]);
    if (s > best_score) best_score = s, best = lag;
  }
  return best;
}

// Takes the engine's own sound through the real renderer and encoder, then checks the streams, the
// sound's shape and level, and whether the pictures repeat.
TEST(BounceOnTheGpu, TakeOfTheRealEngineBouncesAt1024WithItsSound) {
  // A small slot is made first to find out whether OpenGL works here; without it the test is
  // skipped, not failed.
  const std::unique_ptr<visual::GpuRendererSlot> probe = visual::test::gl_slot(64);
  if (!probe) GTEST_SKIP() << "no OpenGL 4.5 here";

  testing::TempDir dir;
  const std::filesystem::path take = dir / "Snapshots" / "Takes" / "quillora_1700000000.take";
  TakeSpec spec;
  spec.duration = 0.5;
  const Rendered sound = engine_holding_a_note(0.5);
  spec.audio = sound.audio;
  spec.cym = sound.cym;
  spec.frames = test::synthesized_frames(0.5, spec.look, false);
  write_take(take, spec);

  // Bounces the take with the default environment and moves the result out of Snapshots. The
  // output name depends on the take and size alone, so without the move the next bounce would
  // write to the same path.
  auto bounce = [&](bool fresh) {
    BounceJob job;
    BounceEnvironment env;
    ::testing::internal::CaptureStderr();
    Result<std::filesystem::path> out = bounce_take({take, 1024, 30, fresh, 40.0}, job, env);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error()) << err;
    // The random number tells the two plain bounces apart.
    const std::filesystem::path kept =
        dir / (std::string(fresh ? "alt" : "plain") + std::to_string(rand()) + ".mp4");
    if (out.ok()) std::filesystem::rename(*out, kept);
    return kept;
  };
  const std::filesystem::path first = bounce(false);

  const test::ProbedFile probed = test::probe_mp4(first);
  ASSERT_TRUE(probed.opened);
  ASSERT_EQ(probed.streams.size(), 2u);
  EXPECT_EQ(probed.streams[0].codec, "h264");
  EXPECT_EQ(probed.streams[0].width, 1024);
  EXPECT_EQ(probed.streams[0].height, 1024);
  EXPECT_EQ(probed.streams[0].packets, 15);
  EXPECT_EQ(probed.streams[1].codec, "aac");

  const test::DecodedFile a = test::decode_mp4(first);
  ASSERT_EQ(a.luma.size(), 15u);
  ASSERT_EQ(a.channels, 2);
  const double rendered_frames = static_cast<double>(sound.audio.size() / 2);
  EXPECT_NEAR(static_cast<double>(a.sound.size() / 2), rendered_frames, 1024.0);

  // Once aligned, the decoded sound is the render's.
  const long lag = best_lag(sound.audio, a.sound, 2048);
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < sound.audio.size() / 2; ++i) {
    const long j = static_cast<long>(i) + lag;
    // Frames that the shift pushes outside the decoded sound have no partner and are left out of
    // all three sums.
    if (j < 0 || static_cast<std::size_t>(j) >= a.sound.size() / 2) continue;
    for (int c = 0; c < 2; ++c) {
      const double x = sound.audio[2 * i + c], y = a.sound[2 * static_cast<std::size_t>(j) + c];
      sab += x * y, saa += x * x, sbb += y * y;
    }
  }
  // A silent render would make the division below 0 / 0, so it is caught here with a clear
  // message.
  ASSERT_GT(saa, 0.0) << "the engine made no sound";
  // This ratio is 1 for signals of the same shape at any volume, so it cannot notice a change of
  // level; the next check does that.
  EXPECT_GE(sab / std::sqrt(saa * sbb), 0.99);
  // Within 0.5 dB, so the decoded energy must lie between about 0.89 and 1.12 times the rendered
  // energy.
  EXPECT_LE(std::abs(10.0 * std::log10(sbb / saa)), 0.5);

  // The same take again gives the same pictures; Alt gives other grain.
  const test::DecodedFile again = test::decode_mp4(bounce(false));
  ASSERT_EQ(again.luma.size(), 15u);
  // Compares decoded brightness exactly, so rendering and encoding both have to repeat themselves
  // to the last bit.
  EXPECT_TRUE(again.luma == a.luma);
  const test::DecodedFile fresh = test::decode_mp4(bounce(true));
  ASSERT_EQ(fresh.luma.size(), 15u);
  EXPECT_FALSE(fresh.luma == a.luma);
}

}  // namespace
}  // namespace qlr::capture
