/*
 * Runs whole recordings on a stand-alone engine block, with the test playing both the audio thread
 * and the canvas, and checks the files, switches, messages and stop report they leave. Sound goes
 * round in chunks: one is taken from the free pool, filled, and queued for the encoder, which
 * gives it back. Pictures go in through submit_frame with a time on the clock that started_at
 * belongs to. Stopping takes the recording over, so its paths are read first. Other tests end
 * recordings by a drop, a kill, a full disk or calls made to fail, and compare what still plays
 * with what is reported.
 */
#include "capture/recording.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "capture/bounce.hpp"
#include "capture/failing_calls.hpp"
#include "capture/mp4_decode.hpp"
#include "capture/mp4_probe.hpp"
#include "capture/recording_fixture.hpp"
#include "capture/takes_list.hpp"
#include "files/temp_env.hpp"
#include "framework/log/log.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::capture {
namespace {

using namespace std::chrono_literals;

/// A recording on a fake engine block with its own thread registry, folders in a temporary directory.
struct Rig {
  // Members go in reverse order, so the thread registry is destroyed before the engine block and
  // the folder it was used with.
  testing::TempDir dir;
  std::shared_ptr<engine::EngineShared> engine = engine::engine_shared_new();
  CaptureThreads threads;
  std::vector<std::filesystem::path> revealed;
  VisualSettings look;

  RecordingRequest request(bool keep_take) {
    RecordingRequest r;
    r.engine = engine;
    r.snapshots = dir / "Snapshots";
    if (keep_take) r.takes = dir / "Snapshots" / "Takes";
    r.video_quality = 0;
    // A fixed stamp makes the names predictable: quillora_1700000000.mp4 and the .take folder with
    // the same stem.
    r.unix_seconds = 1700000000;
    // Time zero of the recording: a frame submitted at 10.5 is stored at 0.5 s.
    r.started_at = 10.0;
    // The callback holds `this` and the request points at `threads`, so the rig must stay in place
    // and outlive the recordings it starts.
    r.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    r.threads = &threads;
    return r;
  }
  /// What the audio thread does while capture is on: a chunk of 1024 stereo frames queued.
  void add_audio(float value) {
    // Does not wait: an empty pool fails the test. The assertion leaves just this function, so the
    // calling test runs on.
    engine::SampleChunk* c = nullptr;
    ASSERT_TRUE(engine->capture_free.try_pop(c));
    std::fill(c->begin(), c->end(), value);
    ASSERT_TRUE(engine->capture_filled.try_push({c, 1024, 0}));
  }
  bool capture_on() const { return engine->capture_on.load() != 0; }
  bool stream_on() const { return engine->stream_on.load() != 0; }
};

/// The program's log kept in a file of its own while it lives, as the standalone keeps it.
struct LogFile {
  testing::TempDir dir;
  testing::ScopedEnv env;
  std::filesystem::path path = dir / "quillora.log";
  LogFile() {
    // The variable must be set before init_logger, and the logger reset in between, or a setup
    // left by an earlier test could stay in force.
    env.set(fw::log::LOG_FILE_VARIABLE, path.string());
    fw::log::reset_for_tests();
    EXPECT_TRUE(fw::log::init_logger(nullptr));
  }
  // Runs before `env` and `dir` are destroyed, so the logger is reset while its file and folder
  // still exist.
  ~LogFile() { fw::log::reset_for_tests(); }
  std::string text() const { return std::filesystem::exists(path) ? testing::read_file(path) : ""; }
};

/// A 512 × 512 image with padded rows, the way the read-back gives it.
struct PaddedImage {
  // 512 pixels of 4 bytes are 2048 bytes, and 64 bytes of padding follow in each row.
  static constexpr std::size_t kPitch = 2048 + 64;
  // The 0xEE is left in the padding alone; a reader that ignored the pitch would take it for
  // picture.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPitch * 512, 0xEE);
  explicit PaddedImage(std::uint8_t v) {
    for (std::size_t y = 0; y < 512; ++y) std::fill_n(bytes.begin() + y * kPitch, 2048, v);
  }
};

SubmitOutcome submit(Recording& rec, const PaddedImage& img, double now, const VisualSettings& look) {
  SubmittedFrame f;
  f.pixels = img.bytes.data();
  f.row_pitch = PaddedImage::kPitch;
  f.now = now;
  f.look = &look;
  // An arbitrary mark, looked for again in the timeline read back from disk.
  f.record.trace_length = 77;
  return rec.submit_frame(f);
}

/// Sends like the canvas: a refused frame is offered again next frame.
void submit_until_sent(Recording& rec, const PaddedImage& img, double now, const VisualSettings& look) {
  // Gives up after 500 tries, about 2.5 s, without reporting it; a test learns of it from the
  // packet or record counts. Any outcome other than Dropped ends the loop as well.
  for (int i = 0; i < 500 && submit(rec, img, now, look) == SubmitOutcome::Dropped; ++i) {
    std::this_thread::sleep_for(5ms);
  }
}

// The sound outlasts the stop here: 8 chunks are 8192 frames, which at 8000 Hz is 1.024 s, while
// the stop falls at 0.5 s. The video and the take must stretch to the sound's end.
TEST(Recording, KeptTakeWritesMp4TimelineAndTakeAndOffersABounce) {
  Rig rig;
  rig.engine->sample_rate.store(0.0f);  // raised to 8000 everywhere
  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rig.capture_on());
  EXPECT_TRUE(rig.stream_on());
  EXPECT_EQ(rec->mp4(), rig.dir / "Snapshots" / "quillora_1700000000.mp4");
  ASSERT_TRUE(rec->take_folder());
  EXPECT_EQ(*rec->take_folder(), rig.dir / "Snapshots" / "Takes" / "quillora_1700000000.take");

  const PaddedImage grey(100);
  submit_until_sent(*rec, grey, 10.0, rig.look);
  for (int i = 0; i < 8; ++i) rig.add_audio(0.25f);
  submit_until_sent(*rec, grey, 10.25, rig.look);
  submit_until_sent(*rec, grey, 10.5, rig.look);
  // Copied now, because the stop takes the recording and `rec` is empty afterwards.
  const std::filesystem::path take = *rec->take_folder();

  // The last argument is the stop on the same clock as started_at, so 0.5 s into the recording.
  StopReport r = stop_recording(std::move(rec), 1024, nullptr, 10.5);
  ASSERT_TRUE(r.stopped);
  ASSERT_TRUE(r.mp4) << r.failure.value_or("");
  EXPECT_FALSE(rig.capture_on());
  EXPECT_FALSE(rig.stream_on());
  EXPECT_EQ(rig.revealed, std::vector<std::filesystem::path>{*r.mp4});

  const test::ProbedFile mp4 = test::probe_mp4(*r.mp4);
  ASSERT_TRUE(mp4.opened);
  ASSERT_EQ(mp4.streams.size(), 2u);
  EXPECT_EQ(mp4.streams[0].codec, "h264");
  EXPECT_EQ(mp4.streams[0].width, 512);
  // Three pictures were sent; the fourth packet is the third picture again.
  EXPECT_EQ(mp4.streams[0].packets, 4);  // the last one held to the end of the sound

  ASSERT_TRUE(r.offer);
  EXPECT_EQ(r.offer->take_folder, take);
  EXPECT_DOUBLE_EQ(r.offer->duration, 1.024);  // the sound (8 blocks at 8000 Hz) runs past the stop
  EXPECT_TRUE(is_take_folder(take));
  EXPECT_NE(testing::read_file(take / "take.json").find("\"sample_rate\": 8000.0"), std::string::npos);
  // A stereo frame is two floats, 8 bytes, and 8 chunks hold 8192 frames.
  EXPECT_EQ(testing::read_file(take / "audio.f32").size(), 8u * 8192u);

  Result<std::vector<TimelineEntry>> timeline = read_timeline(take / "timeline.bin");
  ASSERT_TRUE(timeline.ok()) << timeline.error();
  ASSERT_EQ(timeline->size(), 3u);
  // 10.5 on the caller's clock, less the start at 10.0.
  EXPECT_EQ((*timeline)[2].frame.time, 0.5);
  EXPECT_EQ((*timeline)[2].frame.trace_length, 77u);
  // The header, then one look record (the look never changed) and the three frame records.
  const std::string bytes = testing::read_file(take / "timeline.bin");
  const std::string header = timeline_header(8000.0);
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  // A look record is one tag byte, a length of four bytes, then that many bytes. Hence the 5 in
  // the size below and the offset of 1 in the copy.
  ASSERT_EQ(bytes[header.size()], char{kTagState});
  std::uint32_t look_length = 0;
  std::memcpy(&look_length, bytes.data() + header.size() + 1, 4);
  // Comparing the whole size also proves that no second look record and no trailing bytes were
  // written.
  EXPECT_EQ(bytes.size(), header.size() + 5 + look_length + 3 * (kFrameRecordHead + kFieldBytes));
}

TEST(Recording, TakeKeepingAndVideoSizeDecideTheOffer) {
  struct Case {
    bool keep;
    std::uint32_t video_size;
    bool take_expected;
    bool offer_expected;
  };
  // The threshold is the live size of 512: a bounce at 512 would gain nothing over the MP4, while
  // 513 is already offered. Without a kept take even 4096 offers nothing, as there is nothing to
  // render again.
  for (const Case c :
       {Case{false, 4096, false, false}, Case{true, 512, true, false}, Case{true, 513, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "keep " << c.keep << " size " << c.video_size);
    Rig rig;
    std::shared_ptr<Recording> rec = started(rig.request(c.keep));
    ASSERT_TRUE(rec);
    // The stream switch feeds the take, so it stays off when none is kept.
    EXPECT_EQ(rig.stream_on(), c.keep);
    EXPECT_EQ(rec->take_folder().has_value(), c.take_expected);
    const PaddedImage img(30);
    submit_until_sent(*rec, img, 10.1, rig.look);
    StopReport r = stop_recording(std::move(rec), c.video_size);
    ASSERT_TRUE(r.mp4);
    EXPECT_EQ(r.offer.has_value(), c.offer_expected);
    EXPECT_EQ(std::filesystem::exists(rig.dir / "Snapshots" / "Takes"), c.take_expected);
  }
}

TEST(Recording, NoSnapshotsFolderStartsNothing) {
  Rig rig;
  RecordingRequest req = rig.request(true);
  // The folder is optional in the request, and having none is refused before either switch is
  // raised.
  req.snapshots.reset();
  ::testing::internal::CaptureStderr();
  const Result<std::shared_ptr<Recording>> rec = start_recording(std::move(req));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RECORD: nessuna cartella Snapshots\n");
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error(), "RECORD: nessuna cartella Snapshots");
  EXPECT_FALSE(rig.capture_on());
  EXPECT_FALSE(rig.stream_on());
}

TEST(Recording, AnMp4ThatCannotBeCreatedIsRefusedAtTheStartLeavingNothing) {
  struct Case {
    const char* name;
    void (*spoil)(const std::filesystem::path& snapshots);
    const char* why;
  };
  // Each case spoils Snapshots in its own way before the start. The second leaves the reason
  // empty, so that just the step's name is compared and not the system's wording.
  const Case cases[] = {
      {"Snapshots is a file", [](const std::filesystem::path& p) { std::ofstream(p) << "x"; },
       "Not a directory"},
      // No file can be made there, even by the superuser.
      {"Snapshots cannot be written",
       [](const std::filesystem::path& p) { std::filesystem::create_directory_symlink("/proc", p); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.spoil(rig.dir / "Snapshots");
    RecordingRequest req = rig.request(true);
    // Put outside the spoiled Snapshots, so that a take folder could really be made and its
    // removal is what the last check sees.
    req.takes = rig.dir / "Takes";
    ::testing::internal::CaptureStderr();
    const Result<std::shared_ptr<Recording>> rec = start_recording(std::move(req));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(rec) << "a recording without its MP4 started";
    // A search limited to position 0 is a test for a prefix.
    EXPECT_EQ(rec.error().rfind(std::string("RECORD fallito: create the MP4 file: ") + c.why, 0), 0u)
        << rec.error();
    EXPECT_EQ(err, rec.error() + "\n");
    EXPECT_FALSE(rig.capture_on());
    EXPECT_FALSE(rig.stream_on());
    // is_empty throws on a missing folder, so this also expects Takes itself to have been created
    // and kept.
    EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "Takes")) << "a take folder was left";
  }
}

// The names are claimed when they are chosen, not checked then and created later on the encoder
// thread: two recordings in one second, takes off, each keep their own MP4.
TEST(Recording, TwoRecordingsInOneSecondKeepTwoFiles) {
  Rig rig;
  std::shared_ptr<Recording> first = started(rig.request(false));
  // Started while the first is still running and has been sent no picture: its name must already
  // be taken on disk.
  std::shared_ptr<Recording> second = started(rig.request(false));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->mp4(), rig.dir / "Snapshots" / "quillora_1700000000.mp4");
  EXPECT_EQ(second->mp4(), rig.dir / "Snapshots" / "quillora_1700000000_2.mp4");
  const PaddedImage img(60);
  // Both get a picture before either is stopped; the two recordings share one engine block and its
  // switches.
  submit_until_sent(*first, img, 10.1, rig.look);
  submit_until_sent(*second, img, 10.1, rig.look);
  const StopReport a = stop_recording(std::move(first), 512);
  const StopReport b = stop_recording(std::move(second), 512);
  ASSERT_TRUE(a.mp4 && b.mp4) << a.failure.value_or("") << b.failure.value_or("");
  EXPECT_NE(*a.mp4, *b.mp4);
  for (const std::filesystem::path& mp4 : {*a.mp4, *b.mp4}) {
    const test::ProbedFile probed = test::probe_mp4(mp4);
    ASSERT_TRUE(probed.opened) << mp4;
    ASSERT_FALSE(probed.streams.empty());
    EXPECT_EQ(probed.streams[0].codec, "h264");
    EXPECT_GE(probed.streams[0].packets, 1);
  }
}

// A link planted under the next name, dangling or not, is passed over and left as it was: the video
// is never written at its target, outside Snapshots.
TEST(Recording, ALinkAtTheNextNameIsLeftAlone) {
  Rig rig;
  const std::filesystem::path snapshots = rig.dir / "Snapshots";
  std::filesystem::create_directories(snapshots);
  const std::filesystem::path victim = rig.dir / "elsewhere" / "victim.mp4";
  // The target's folder exists, so a write through the link would succeed and be noticed by the
  // check at the end.
  std::filesystem::create_directories(victim.parent_path());
  // The link dangles, and a plain existence check follows links and would call the name free.
  std::filesystem::create_symlink(victim, snapshots / "quillora_1700000000.mp4");

  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->mp4(), snapshots / "quillora_1700000000_2.mp4");
  ASSERT_TRUE(rec->take_folder());
  // The take's own name was free without the suffix; it gets the _2 because the pair is named
  // together.
  EXPECT_EQ(*rec->take_folder(), snapshots / "Takes" / "quillora_1700000000_2.take")
      << "MP4 and take share a stem";
  const PaddedImage img(60);
  submit_until_sent(*rec, img, 10.1, rig.look);
  const StopReport r = stop_recording(std::move(rec), 512);
  ASSERT_TRUE(r.mp4) << r.failure.value_or("");
  EXPECT_FALSE(std::filesystem::exists(victim)) << "the link was followed";
  EXPECT_TRUE(std::filesystem::is_symlink(snapshots / "quillora_1700000000.mp4"));
  EXPECT_TRUE(test::probe_mp4(*r.mp4).opened);
}

/// A tmpfs of `bytes` mounted on a folder of its own, unmounted at the end; not mounted where this
/// process may not mount.
struct SmallDisk {
  testing::TempDir dir;
  std::filesystem::path root = dir / "disk";
  bool mounted = false;
  // Mounting needs privileges. A failure is kept in `mounted`, for the test to skip on, and the
  // destructor then leaves the folder alone.
  explicit SmallDisk(std::size_t bytes) {
    std::filesystem::create_directories(root);
    const std::string options = "size=" + std::to_string(bytes);
    mounted = ::mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    // Detaching works even while a file on the disk is still open. It happens before `dir` is
    // destroyed, so the temporary folder is removed with the mount gone.
    if (mounted) ::umount2(root.c_str(), MNT_DETACH);
  }
  std::uint64_t free_bytes() const {
    struct statvfs st {};
    // Blocks open to ordinary users times the fragment size; 0 if the query fails.
    return ::statvfs(root.c_str(), &st) == 0 ? std::uint64_t{st.f_bavail} * st.f_frsize : 0;
  }
  /// Fills the disk until `left` bytes are free.
  void fill_until(std::uint64_t left, const std::string& name) {
    const std::uint64_t free = free_bytes();
    std::ofstream out(root / name, std::ios::binary);
    const std::string block(4096, 'f');
    // Whole blocks of 4096 bytes, against the free space measured at the start: with 1,048,576
    // free and 98,304 to leave, 232 blocks are written. When `left` is not a multiple of the
    // block, slightly less than `left` remains. Write errors are not checked.
    for (std::uint64_t n = 0; n + left < free; n += block.size()) out.write(block.data(), block.size());
  }
};

/// Records on `rig` until the encoder ends by itself (within a generous deadline): noise frames, which
/// the encoder cannot squeeze, and a block of sound between them.
void record_until_the_encoder_ends(Rig& rig, Recording& rec) {
  // One buffer is refilled for each frame; the submitted frame points into it.
  std::vector<std::uint8_t> noise(PaddedImage::kPitch * 512);
  std::uint32_t x = 1;
  SubmittedFrame f;
  f.pixels = noise.data();
  f.row_pitch = PaddedImage::kPitch;
  f.look = &rig.look;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Ends on either condition without saying which, so the caller must check encoder_ended()
  // afterwards.
  for (int i = 0; !rec.encoder_ended() && std::chrono::steady_clock::now() < deadline; ++i) {
    // A linear congruential generator with a fixed seed, so each run sends the same noise. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    engine::SampleChunk* c = nullptr;
    // With no free chunk this round goes without sound; waiting could hang once the encoder has
    // ended and returns none.
    if (rig.engine->capture_free.try_pop(c)) {
      std::fill(c->begin(), c->end(), 0.1f);
      (void)rig.engine->capture_filled.try_push({c, 1024, 0});
    }
    // Time follows the loop index, so a dropped picture leaves a gap and is not offered again.
    f.now = 10.0 + i / 60.0;
    if (rec.submit_frame(f) == SubmitOutcome::Dropped) std::this_thread::sleep_for(5ms);
  }
}

TEST(Recording, AFullDiskLeavesNoUnplayableMp4AndNoTakeFolderWithoutTakeJson) {
  SmallDisk disk(1u << 20);
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  Rig rig;
  RecordingRequest req = rig.request(true);
  req.snapshots = disk.root / "Snapshots";
  req.takes = disk.root / "Snapshots" / "Takes";
  // Made while there is still room; the last check needs the folder to exist.
  std::filesystem::create_directories(*req.takes);
  // Leaves 96 KiB, enough to start a recording but soon used up by noise.
  disk.fill_until(96 * 1024, "filler");

  for (const char* start : {"first", "second, on a disk without room"}) {
    SCOPED_TRACE(start);
    RecordingRequest again = req;
    std::shared_ptr<Recording> rec = started(std::move(again));
    // Even with no room left the recording is expected to start; the failure shows once the
    // encoder has something to write.
    ASSERT_TRUE(rec);
    // On a disk without room even the timeline cannot be made: the take is given up at once.
    const std::filesystem::path mp4 = rec->mp4(), take = rec->take_folder().value_or(*req.takes / "none");
    record_until_the_encoder_ends(rig, *rec);
    ASSERT_TRUE(rec->encoder_ended()) << "the disk did not fill";
    ::testing::internal::CaptureStderr();
    const StopReport r = stop_recording(std::move(rec), 1024);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.failure) << err;
    EXPECT_EQ(err, "RECORD fallito: " + *r.failure + "\n");
    // Where the disk fills is not fixed, so both endings are accepted, each with its own duty: a
    // file reported as cut short must decode, and one that is not reported must be gone.
    if (r.cut_short) {
      EXPECT_TRUE(test::decode_mp4(mp4).opened) << "an MP4 kept as cut short does not play";
    } else {
      EXPECT_FALSE(std::filesystem::exists(mp4)) << "an MP4 without a whole fragment cannot be played";
    }
    EXPECT_FALSE(std::filesystem::exists(take)) << "a take folder without take.json is no take";
    EXPECT_TRUE(std::filesystem::is_empty(*req.takes));
    // A new name, since opening the first filler again would empty it and free its space.
    disk.fill_until(0, "filler_2");
  }
}

// Dropping the last reference must do at once what a stop does to the switches, while the files
// are completed later on the encoder's thread.
TEST(Recording, DroppedUnfinishedClearsTheSwitchesAndTheEncoderCompletesOnItsOwn) {
  Rig rig;
  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  const PaddedImage img(200);
  submit_until_sent(*rec, img, 10.0, rig.look);
  submit_until_sent(*rec, img, 10.25, rig.look);
  const std::filesystem::path mp4 = rec->mp4();
  const std::filesystem::path take = *rec->take_folder();
  rec.reset();  // the editor state goes away mid-recording
  EXPECT_FALSE(rig.capture_on());
  EXPECT_FALSE(rig.stream_on());

  // The join is what makes the checks below valid: until the encoder thread has ended, the MP4 and
  // take.json may be incomplete.
  rig.threads.cancel_and_join_all();  // as at unload
  EXPECT_EQ(rig.threads.count(), 0u);
  const test::ProbedFile probed = test::probe_mp4(mp4);
  ASSERT_TRUE(probed.opened);
  EXPECT_GE(probed.streams[0].packets, 2);
  EXPECT_TRUE(is_take_folder(take));
  EXPECT_GE(read_take_duration(take), 0.25);  // up to the moment it was dropped
}

TEST(Recording, WithoutAnEngineBlockTheVideoRecordsSilent) {
  Rig rig;
  RecordingRequest req = rig.request(false);
  // With no block there is neither a source of sound nor switches to raise; the pictures alone
  // must give a finished file.
  req.engine = nullptr;
  std::shared_ptr<Recording> rec = started(std::move(req));
  ASSERT_TRUE(rec);
  submit_until_sent(*rec, PaddedImage(9), 10.0, rig.look);
  const StopReport r = stop_recording(std::move(rec), 512);
  ASSERT_TRUE(r.mp4) << r.failure.value_or("");
  EXPECT_GE(test::probe_mp4(*r.mp4).streams.at(0).packets, 1);
}

TEST(Recording, StopWithoutRecordingOnlyClearsTheSwitches) {
  Rig rig;
  rig.engine->capture_on.store(1);
  rig.engine->stream_on.store(1);
  // With no recording to ask, the engine block passed here is the way to the switches. They were
  // raised by hand above, as if left over.
  const StopReport r = stop_recording(nullptr, 1024, rig.engine.get());
  EXPECT_FALSE(r.stopped);
  EXPECT_FALSE(rig.capture_on());
  EXPECT_FALSE(rig.stream_on());
}

/// Bounces `take` at `size`, 30 frames a second, on a renderer that draws nothing.
Result<std::filesystem::path> bounce_on_a_fake_gpu(const std::filesystem::path& take, std::uint32_t size) {
  auto gpu = std::make_shared<visual::FakeGpuControl>();
  BounceEnvironment env;
  // The fake renderer spares the test a graphics device. The pictures mean nothing; callers look
  // at success and at track lengths.
  env.renderer = visual::test::fake_factory(gpu);
  BounceJob job;
  ::testing::internal::CaptureStderr();
  Result<std::filesystem::path> bounced = bounce_take({take, size, 30, false, 10.0}, job, env);
  (void)::testing::internal::GetCapturedStderr();
  return bounced;
}

/// Records in real time as the editor does, 30 frames and the engine's sound each second, and writes
/// a byte to `ready` once the recording has run `seconds`; goes on until it is killed. A frame waits
/// for room in the encoder's queue, so that the encoder is never more than its queue behind.
[[noreturn]] void record_in_real_time(Rig& rig, int ready, double seconds) {
  // Stored before the start, because the recording's rate comes from the engine block.
  rig.engine->sample_rate.store(48000.0f);
  std::shared_ptr<Recording> rec = started(rig.request(true));
  // _exit skips exit handlers and destructors: this is a forked child, and cleaning up its copy of
  // the rig would delete the folder the parent is about to examine. The closed pipe tells the
  // parent.
  if (!rec) ::_exit(3);
  const PaddedImage img(120);
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t audio_frames = 0;
  bool told = false;
  for (int i = 0;; ++i) {
    // Measured from t0 rather than from the previous frame, so delays do not add up.
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(i / 30.0));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A chunk is due once its whole length has passed: at 0.1 s, 4800 frames have played, which is
    // 4 chunks, and the fifth waits for 5120. The count advances even when the pool is empty, so
    // that sound is lost rather than sent late.
    for (; audio_frames + 1024 <= t * 48000.0; audio_frames += 1024) {
      engine::SampleChunk* c = nullptr;
      if (rig.engine->capture_free.try_pop(c)) {
        std::fill(c->begin(), c->end(), 0.25f);
        // A full queue leaves the chunk with this thread; without handing it back the pool would
        // shrink for good.
        if (!rig.engine->capture_filled.try_push({c, 1024, 0}))
          engine::hand_on(*rig.engine, rig.engine->capture_free, c);
      }
    }
    submit_until_sent(*rec, img, 10.0 + t, rig.look);
    // Stays false if the write fails, so the next frame tries again.
    if (!told && t >= seconds) told = ::write(ready, "!", 1) == 1;
  }
}

TEST(Recording, AKilledRecordingPlaysUpToItsLastHalfSecondAndTheNextListingRecoversItsTake) {
  Rig rig;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Forked before a recording exists, since a fork copies just the calling thread: the encoder has
  // to be started inside the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    record_in_real_time(rig, pipe_fds[1], 3.0);
  }
  ::close(pipe_fds[1]);
  char byte = 0;
  // The parent's copy of the writing end is closed first; otherwise a child that died early would
  // leave this read blocked for good instead of returning 0.
  const bool ran = ::read(pipe_fds[0], &byte, 1) == 1;  // blocks until 3 s of recording (or the child died)
  ::kill(child, SIGKILL);
  // Waiting for the child to be gone guarantees that nothing writes to the files while they are
  // read.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fds[0]);
  ASSERT_TRUE(ran) << "the child ended before recording 3 s, status " << status;

  const std::filesystem::path mp4 = rig.dir / "Snapshots" / "quillora_1700000000.mp4";
  const test::DecodedFile played = test::decode_mp4(mp4);
  ASSERT_TRUE(played.opened) << "the killed recording does not open";
  ASSERT_EQ(played.channels, 2);
  // The decoded sound is interleaved, so the sample count is divided by the channels and then by
  // the rate.
  const double sound_seconds =
      static_cast<double>(played.sound.size()) / played.channels / played.sample_rate;
  // The child had recorded at least 3 s, so this allows up to a second lost at the end, in the
  // encoder's queue and the unfinished fragment.
  EXPECT_GE(sound_seconds, 2.0);
  EXPECT_FALSE(played.luma.empty());
  const test::ProbedFile probed = test::probe_mp4(mp4);
  ASSERT_EQ(probed.streams.size(), 2u);
  EXPECT_GE(probed.streams[0].packets_end, 2.0) << "the pictures of 2 s";

  // The take folder was left without take.json; the next listing writes it from the raw files.
  const std::filesystem::path takes = rig.dir / "Snapshots" / "Takes",
                              take = takes / "quillora_1700000000.take";
  // Confirms the starting state: without it the recovery below would prove nothing.
  ASSERT_FALSE(is_take_folder(take));
  ::testing::internal::CaptureStderr();
  // The listing does the repair itself and must return the take as finished in the same call.
  const std::vector<TakeInfo> rows = take_rows_for_panel(takes, 1700000010, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].finished) << rows[0].label;
  const Result<TakeTiming> timing = read_take_timing(take);
  ASSERT_TRUE(timing.ok()) << timing.error();
  EXPECT_EQ(timing->sample_rate, 48000.0);
  // Whole division by the 8 bytes of a stereo frame drops a frame that the kill cut in half.
  const double audio_seconds =
      static_cast<double>(std::filesystem::file_size(take / "audio.f32") / 8) / 48000.0;
  EXPECT_GE(timing->duration, 2.0);
  // The recovered length may not promise more sound than the raw file holds.
  EXPECT_LE(timing->duration, audio_seconds);
  EXPECT_NE(testing::read_file(take / "take.json").find(mp4.string()), std::string::npos) << "no preview";
  EXPECT_EQ(err, "RECORD: take recuperato: " + take.string() + ", " + whole_number_text(timing->duration) +
                     " s from its raw files (the recording did not end normally)\n");
  // cym.f32 holds 12 bytes per sound frame and audio.f32 holds 8; after recovery both must count
  // the same number of frames.
  EXPECT_EQ(std::filesystem::file_size(take / "cym.f32") / 12,
            std::filesystem::file_size(take / "audio.f32") / 8);

  // The real proof of recovery: the timeline and sound must be good enough to render from.
  const Result<std::filesystem::path> bounced = bounce_on_a_fake_gpu(take, 512);
  ASSERT_TRUE(bounced.ok()) << "the recovered take does not bounce: " << bounced.error();
}

// A take still recording has no take.json either: a listing meanwhile leaves it to its recording.
TEST(Recording, AListingWhileRecordingLeavesTheRunningTakeAlone) {
  Rig rig;
  rig.engine->sample_rate.store(8000.0f);
  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  const std::filesystem::path take = *rec->take_folder();
  const PaddedImage img(40);
  for (int i = 0; i < 16; ++i) rig.add_audio(0.1f);  // 2 s at 8000 Hz
  for (int i = 0; i < 3; ++i) submit_until_sent(*rec, img, 10.0 + i * 0.1, rig.look);
  // The file appears some time after the start, written by the encoder's thread; until then its
  // size counts as 0.
  const auto sound_on_disk = [&] {
    std::error_code ec;
    return std::filesystem::exists(take / "audio.f32", ec) ? std::filesystem::file_size(take / "audio.f32")
                                                           : 0;
  };
  // Waits up to about 10 s for all 16 chunks of 8192 bytes. With that much sound on disk, the
  // folder looks just like a take left by a killed recording, which is the case the listing must
  // tell apart.
  for (int i = 0; i < 2000 && sound_on_disk() < 16 * 8192; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(sound_on_disk(), 16u * 8192u) << "the sound did not reach the disk";
  const std::vector<TakeInfo> rows = take_rows_for_panel(take.parent_path(), 1700000010, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].finished) << "a running take was taken for one left unfinished";
  EXPECT_FALSE(is_take_folder(take));
  ::testing::internal::CaptureStdout();
  const StopReport r = stop_recording(std::move(rec), 512, nullptr, 10.3);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.mp4) << r.failure.value_or("");
  EXPECT_FALSE(r.take_failure);
  // The stop is at 0.3 s but the sound already captured runs to 2.048 s, and the take keeps it
  // whole.
  EXPECT_DOUBLE_EQ(read_take_duration(take), 16 * 1024 / 8000.0);
}

/// How long each part of a recording lasts, in seconds.
struct Lengths {
  double video = 0.0, sound = 0.0;  ///< where the MP4's two tracks end
  double take = 0.0;                ///< take.json's duration
  double audio_file = 0.0, cym_file = 0.0;
};

Lengths lengths_of(const std::filesystem::path& mp4, const std::optional<std::filesystem::path>& take,
                   double rate) {
  Lengths l;
  const test::ProbedFile probed = test::probe_mp4(mp4);
  // The end is the start plus the duration. Encoder priming gives the sound a negative start,
  // which this takes off again. A track that is not h264 counts as the sound.
  for (const test::ProbedStream& s : probed.streams)
    (s.codec == "h264" ? l.video : l.sound) = s.start + s.seconds;
  // A bounce has no take folder of its own; the three take lengths then stay 0.
  if (take) {
    l.take = read_take_duration(*take);
    // 8 bytes for each frame of audio.f32, and 12 for cym.f32 below.
    l.audio_file = static_cast<double>(std::filesystem::file_size(*take / "audio.f32") / 8) / rate;
    l.cym_file = static_cast<double>(std::filesystem::file_size(*take / "cym.f32") / 12) / rate;
  }
  return l;
}

// A slow canvas (a few frames a second, the first one late) and sound captured in whole blocks: the
// video, the sound, the take and its bounce all last from the start to the stop.
TEST(Recording, VideoSoundTakeAndBounceLastTheSameTime) {
  Rig rig;
  rig.engine->sample_rate.store(48000.0f);
  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  const std::filesystem::path take = *rec->take_folder();
  const double stop = 1.3;
  const PaddedImage img(70);
  int chunks = 0;
  // The first picture comes at 0.35 s and the last at 1.1 s; at the stop, just sound is added. So
  // the video must be stretched at both ends to match.
  for (const double t : {0.35, 0.8, 1.1, stop}) {
    // The sound up to t, as the audio thread captures it: whole blocks, handed on once the pool has one.
    for (; chunks < static_cast<int>(t * 48000.0) / 1024; ++chunks) {
      engine::SampleChunk* c = nullptr;
      // Sound is fed faster than real time, so the pool can run dry; waits up to about 10 s for
      // the encoder to return a chunk.
      for (int i = 0; i < 2000 && !rig.engine->capture_free.try_pop(c); ++i) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(c) << "the encoder returns no buffer";
      std::fill(c->begin(), c->end(), 0.2f);
      ASSERT_TRUE(rig.engine->capture_filled.try_push({c, 1024, 0}));
    }
    if (t < stop) submit_until_sent(*rec, img, 10.0 + t, rig.look);
  }
  ::testing::internal::CaptureStdout();
  const StopReport r = stop_recording(std::move(rec), 1024, nullptr, 10.0 + stop);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.mp4) << r.failure.value_or("");

  constexpr double kFrame = 1.0 / 60.0;
  const Lengths rec_lengths = lengths_of(*r.mp4, take, 48000.0);
  // The stop, and the rest of the last encoded sound frame (1024 samples).
  EXPECT_NEAR(rec_lengths.take, stop, 1024 / 48000.0);
  // The tracks may differ from the take by one picture at 60 a second.
  EXPECT_NEAR(rec_lengths.video, rec_lengths.take, kFrame);
  EXPECT_NEAR(rec_lengths.sound, rec_lengths.take, kFrame);
  // Exact, unlike the tracks: the raw files must be filled up to precisely the length take.json
  // gives.
  EXPECT_DOUBLE_EQ(rec_lengths.audio_file, rec_lengths.take);
  EXPECT_DOUBLE_EQ(rec_lengths.cym_file, rec_lengths.take);

  const Result<std::filesystem::path> bounced = bounce_on_a_fake_gpu(take, 1024);
  ASSERT_TRUE(bounced.ok()) << bounced.error();
  const Lengths bounce_lengths = lengths_of(*bounced, std::nullopt, 48000.0);
  // The bounce runs at 30 frames a second, so its tolerance is one of its own frames.
  EXPECT_NEAR(bounce_lengths.video, stop, 1.0 / 30.0);
  EXPECT_NEAR(bounce_lengths.sound, stop, 1.0 / 30.0);
  EXPECT_NEAR(bounce_lengths.video, bounce_lengths.sound, 1.0 / 30.0);
}

TEST(Recording, NoThreadForTheEncoderSaysWhyAndLeavesNothing) {
  Rig rig;
  ::testing::internal::CaptureStderr();
  // A placeholder error, since the result is assigned inside the block below but checked after it.
  Result<std::shared_ptr<Recording>> rec = Error{};
  {
    // Confined to the block, so the failure applies to this one start and not to the checks after
    // it.
    const test::FailingCalls no_threads(test::FailingCall::ThreadStart, EAGAIN);
    rec = start_recording(rig.request(true));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error(), "RECORD fallito: the encoder thread could not be started (Resource temporarily unavailable)");
  EXPECT_EQ(err, rec.error() + "\n");
  EXPECT_FALSE(rig.capture_on());
  EXPECT_FALSE(rig.stream_on());
  // The name is claimed on disk before the thread is started, so a failed start has to remove that
  // file and the take folder again.
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "Snapshots" / "quillora_1700000000.mp4"));
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir / "Snapshots" / "Takes"));
}

TEST(Recording, ATakeThatCouldNotBeWrittenIsSaidAndNotKept) {
  struct Case {
    const char* name;
    test::FailingCall call;
    int error;
    const char* path_part;
    bool after_start;  ///< armed once the recording runs
    const char* said;
    bool take_kept;
  };
  // The path part picks which calls fail: ".take/" hits whatever is written inside the take
  // folder, the others a single file. A take with a short timeline is still usable and is kept as
  // incomplete; one without its sound or its descriptor is removed.
  const Case cases[] = {
      {"every write of the take", test::FailingCall::Write, ENOSPC, ".take/", false,
       "take non salvato: timeline.bin: No space left on device", false},
      {"the sound's raw file", test::FailingCall::Write, ENOSPC, "audio.f32", false,
       "take non salvato: audio.f32: No space left on device", false},
      {"the take's descriptor put in place", test::FailingCall::Rename, EIO, "take.json", false,
       "take non salvato: take.json: ", false},
      {"the timeline once running", test::FailingCall::Write, ENOSPC, "timeline.bin", true,
       "take incompleto: timeline.bin: No space left on device", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::optional<test::FailingCalls> failing;
    // Armed before the start, so that creating the take's files can fail too; the last case arms
    // after it, when the timeline already exists.
    if (!c.after_start) failing.emplace(c.call, c.error, c.path_part);
    std::shared_ptr<Recording> rec = started(rig.request(true));
    ASSERT_TRUE(rec);
    if (c.after_start) failing.emplace(c.call, c.error, c.path_part);
    // Built by hand, because a recording that gave its take up at the start may have no folder to
    // report.
    const std::filesystem::path take = rig.dir / "Snapshots" / "Takes" / "quillora_1700000000.take";
    const PaddedImage img(50);
    for (int i = 0; i < 8; ++i) rig.add_audio(0.5f);
    for (int i = 0; i < 4; ++i) submit_until_sent(*rec, img, 10.0 + i * 0.1, rig.look);
    // Opened just before the stop, so the warning has to be logged by the stop itself, even when
    // the write failed long before.
    const LogFile log;
    ::testing::internal::CaptureStderr();
    const StopReport r = stop_recording(std::move(rec), 1024);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Disarmed before the results on disk are examined.
    failing.reset();
    ASSERT_TRUE(r.mp4) << "the MP4 itself is saved: " << r.failure.value_or("");
    ASSERT_TRUE(r.take_failure) << "a take that was not written whole is called saved";
    EXPECT_EQ(r.take_failure->rfind(c.said, 0), 0u) << *r.take_failure;
    EXPECT_EQ(err, "RECORD: " + *r.take_failure + "\n");
    EXPECT_NE(log.text().find(" WARN quillora_v2::capture: RECORD: " + *r.take_failure + "\n"),
              std::string::npos)
        << "the failed write is not in the log:\n"
        << log.text();
    EXPECT_EQ(is_take_folder(take), c.take_kept);
    EXPECT_EQ(std::filesystem::exists(take), c.take_kept) << "a take folder without take.json is left";
    // The size of 1024 would otherwise earn an offer, so the offer here depends on the take alone.
    EXPECT_EQ(r.offer.has_value(), c.take_kept);
  }
}

// The disk gives out once the MP4 already plays: what is on disk is kept and said as cut short, never
// as saved.
TEST(Recording, AFailedMp4WriteMidRecordingKeepsWhatPlaysAndSaysItWasCutShort) {
  Rig rig;
  rig.engine->sample_rate.store(48000.0f);
  std::shared_ptr<Recording> rec = started(rig.request(true));
  ASSERT_TRUE(rec);
  const std::filesystem::path mp4 = rec->mp4(), take = *rec->take_folder();
  const PaddedImage img(80);
  int i = 0;
  // Frames and their sound, a thirtieth of a second each, until the first fragments are on disk.
  auto record_a_frame = [&] {
    // Time follows the picture count, not a clock, so the test can record faster than real time.
    const double t = i++ / 30.0;
    // Two chunks of 800 frames are 1600, a thirtieth of a second at 48,000 Hz.
    for (int k = 0; k < 2; ++k) {
      engine::SampleChunk* c = nullptr;
      // An empty pool leaves this picture without some of its sound instead of holding up the
      // loop.
      if (!rig.engine->capture_free.try_pop(c)) break;
      std::fill(c->begin(), c->end(), 0.2f);
      if (!rig.engine->capture_filled.try_push({c, 800, 0}))
        engine::hand_on(*rig.engine, rig.engine->capture_free, c);
    }
    submit_until_sent(*rec, img, 10.0 + t, rig.look);
  };
  while (i < 60) record_a_frame();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The size on disk shows that the encoder has written media and not just a header. Recording
  // goes on until then, within a deadline that the next loop shares.
  while (std::filesystem::file_size(mp4) < 4096 && std::chrono::steady_clock::now() < deadline)
    record_a_frame();
  ASSERT_GE(std::filesystem::file_size(mp4), 4096u) << "no fragment reached the disk";
  {
    // Armed after the fragments are on disk, and for the MP4 alone, so the take's own writes keep
    // working.
    const test::FailingCalls failing(test::FailingCall::Write, EIO, ".mp4");
    while (!rec->encoder_ended() && std::chrono::steady_clock::now() < deadline) record_a_frame();
  }
  ASSERT_TRUE(rec->encoder_ended()) << "the encoder went on past a failed write";
  const LogFile log;
  ::testing::internal::CaptureStderr();
  const StopReport r = stop_recording(std::move(rec), 1024);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.failure) << "a recording cut short is called saved";
  EXPECT_FALSE(r.mp4);
  // A playable remainder is still not a saved recording: no MP4 in the report, no bounce offered,
  // no folder revealed. The path comes back in cut_short instead.
  EXPECT_FALSE(r.offer);
  EXPECT_TRUE(rig.revealed.empty());
  EXPECT_EQ(r.cut_short, mp4);
  EXPECT_NE(r.failure->find("Input/output error"), std::string::npos) << *r.failure;
  EXPECT_NE(r.failure->find("cut short there, kept in " + mp4.string()), std::string::npos) << *r.failure;
  EXPECT_EQ(err, "RECORD fallito: " + *r.failure + "\n");
  EXPECT_NE(log.text().find(" WARN quillora_v2::capture: RECORD fallito: " + *r.failure), std::string::npos)
      << log.text();

  const test::DecodedFile played = test::decode_mp4(mp4);
  ASSERT_TRUE(played.opened) << "the MP4 that already played was deleted or broken";
  // Half a second of pictures at 30 a second; what was written before the failure must still
  // decode.
  EXPECT_GE(played.luma.size(), 15u);
  EXPECT_GE(static_cast<double>(played.sound.size()) / played.channels / played.sample_rate, 0.4);
  EXPECT_FALSE(std::filesystem::exists(take)) << "a take folder without take.json is no take";
}

TEST(Recording, QualityFiguresAndStoredRate) {
  EXPECT_EQ(quality_figure(0), 10.0);
  EXPECT_EQ(quality_figure(1), 22.0);
  EXPECT_EQ(quality_figure(2), 40.0);
  // An index past the last quality gets the highest figure.
  EXPECT_EQ(quality_figure(9), 40.0);
  // Zero and NaN are both replaced by the floor of 8000, so lengths computed by dividing by the
  // rate stay finite.
  EXPECT_EQ(stored_sample_rate(0.0), 8000.0);
  EXPECT_EQ(stored_sample_rate(std::nan("")), 8000.0);
  EXPECT_EQ(stored_sample_rate(48000.0), 48000.0);
}

TEST(CaptureThreads, ShutdownRaisesCancelAndJoins) {
  CaptureThreads threads;
  // Shared between the test and the registry, which raises it on shutdown; the thread loops until
  // it does, so a join without the cancel would never return.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> saw_cancel{false};
  threads.spawn(
      [&] {
        while (!cancel->load()) std::this_thread::sleep_for(1ms);
        saw_cancel = true;
      },
      cancel);
  // An exception that left a thread's function would end the whole program, so the registry has to
  // catch it.
  threads.spawn([] { throw std::runtime_error("boom"); });  // ends only itself
  // Not 2, because the throwing thread may already have ended and been dropped from the count.
  EXPECT_GE(threads.count(), 1u);
  ::testing::internal::CaptureStderr();
  threads.cancel_and_join_all();
  (void)::testing::internal::GetCapturedStderr();
  // Set after the loop, so it proves that the thread saw the cancel and ran to its end before the
  // join returned.
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(threads.count(), 0u);
}

}  // namespace
}  // namespace qlr::capture
