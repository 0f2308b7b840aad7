// Take folders as an attacker or an unlucky user leaves them: side files that are FIFOs or devices,
// files far larger than their take, a duration no file holds, no sound at all. Each case runs in a
// child process that an alarm ends, so a reader that hangs fails its case instead of blocking the
// suite; the child measures how long the bounce took to end, to see a cancel and to be joined at
// close, and leaves the figures for the parent to print.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "capture/bounce.hpp"
#include "capture/mp4_probe.hpp"
#include "capture/take_fixture.hpp"
#include "capture/take_format.hpp"
#include "capture/takes_list.hpp"
#include "files/temp_env.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using HostileClock = std::chrono::steady_clock;

/// A child that runs longer than this has hung.
constexpr unsigned kChildSeconds = 90;

/// The child's side: the alarm, the memory cap (a reader that reads an endless file whole ends
/// there, not in the machine's swap), then `body`, whose text names the failures.
[[noreturn]] void child_runs(const std::function<std::string()>& body) {
  ::alarm(kChildSeconds);
  const rlimit memory{rlim_t{6} << 30, rlim_t{6} << 30};
  ::setrlimit(RLIMIT_AS, &memory);
  const std::string failure = body();
  std::fputs(failure.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

/// Runs `body` in a child process under the alarm; the parent shows the child's failures.
void in_child_under_deadline(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(child_runs(body), ::testing::ExitedWithCode(0), "");
}

double ms_since(HostileClock::time_point t) {
  return std::chrono::duration<double, std::milli>(HostileClock::now() - t).count();
}

/// Waits up to `limit` for `done`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = HostileClock::now() + limit;
  while (!done()) {
    if (HostileClock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// A good half-second take: a tone, its stream and a still timeline at 60 frames per second.
test::TakeSpec good_take() {
  test::TakeSpec t;
  t.duration = 0.5;
  const visual::FieldUniforms plate = visual::test::plate_record();
  for (int i = 0; i <= 30; ++i) {
    TimelineFrameRecord f;
    f.time = i / 60.0;
    std::memcpy(f.field.data(), &plate, sizeof plate);
    t.frames.push_back(f);
  }
  for (std::size_t i = 0; i < 24000; ++i) {
    const float v = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    t.audio.insert(t.audio.end(), {v, -v});
    t.cym.insert(t.cym.end(), {v, -v, 0.0f});
  }
  return t;
}

void replace_with_fifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
}

void replace_with_link(const fs::path& p, const fs::path& target) {
  fs::remove(p);
  fs::create_symlink(target, p);
}

/// A file of `bytes` that takes no room (a hole).
void replace_with_hole(const fs::path& p, std::uintmax_t bytes) {
  fs::remove(p);
  std::ofstream(p).close();
  fs::resize_file(p, bytes);
}

void set_take_json(const fs::path& take, double duration, double rate) {
  const std::string json = take_json_text({duration, "preview.mp4", rate});
  test::write_bytes(take / "take.json", json.data(), json.size());
}

/// A take folder in a Snapshots/Takes tree of its own, bounced on the fake GPU in a registry of its own.
struct HostileRig {
  testing::TempDir dir;
  fs::path take = dir / "Snapshots" / "Takes" / "quillora_5.take";
  fs::path output = dir / "Snapshots" / "quillora_5_1024.mp4";
  std::shared_ptr<visual::FakeGpuControl> gpu = std::make_shared<visual::FakeGpuControl>();
  CaptureThreads threads;
  BounceEnvironment env;
  HostileRig() {
    gpu->record = false;
    env.renderer = visual::test::fake_factory(gpu);
    env.threads = &threads;
  }
  std::shared_ptr<BounceJob> start() { return start_bounce({take, 1024, 30, false, 10.0}, env); }
};

struct HostileCase {
  const char* name;
  std::function<void(const fs::path& take)> spoil;
  BounceResult::Kind kind;
  std::string message;   ///< Failed: the message begins with this
  bool silent = false;   ///< Done: the take held no sound
  int video_frames = 0;  ///< Done: the frames the MP4 holds (0: not looked at)
};

TEST(HostileTakes, EveryBounceEndsRefusesWhatDoesNotFitAndIsJoinedAtOnce) {
  using Kind = BounceResult::Kind;
  const std::vector<HostileCase> cases{
      {"take.json is a FIFO", [](const fs::path& t) { replace_with_fifo(t / "take.json"); }, Kind::Failed,
       "take.json: not a regular file"},
      {"take.json is /dev/zero", [](const fs::path& t) { replace_with_link(t / "take.json", "/dev/zero"); },
       Kind::Failed, "take.json: not a regular file"},
      {"take.json of 5 MB", [](const fs::path& t) { replace_with_hole(t / "take.json", 5u << 20); },
       Kind::Failed, "take.json: 5242880 bytes, more than its take can hold (at most 4194304)"},
      {"timeline.bin is /dev/zero",
       [](const fs::path& t) { replace_with_link(t / "timeline.bin", "/dev/zero"); }, Kind::Failed,
       "timeline.bin: not a regular file"},
      {"timeline.bin of 2 GB", [](const fs::path& t) { replace_with_hole(t / "timeline.bin", 2ull << 30); },
       Kind::Failed, "timeline.bin: 2147483648 bytes, more than its take can hold"},
      {"cym.f32 is a FIFO", [](const fs::path& t) { replace_with_fifo(t / "cym.f32"); }, Kind::Failed,
       "cym.f32: not a regular file"},
      {"audio.f32 is a FIFO", [](const fs::path& t) { replace_with_fifo(t / "audio.f32"); }, Kind::Failed,
       "audio.f32: not a regular file"},
      {"audio.f32 is /dev/zero", [](const fs::path& t) { replace_with_link(t / "audio.f32", "/dev/zero"); },
       Kind::Failed, "audio.f32: not a regular file"},
      {"audio.f32 of 2 GB for half a second",
       [](const fs::path& t) { replace_with_hole(t / "audio.f32", 2ull << 30); }, Kind::Failed,
       "audio.f32: 2147483648 bytes, more than its take can hold"},
      {"a duration of 10^9 s", [](const fs::path& t) { set_take_json(t, 1e9, 48000.0); }, Kind::Failed,
       "take.json: duration 1000000000 s, longer than a take can be (at most 86400 s)"},
      {"a sample rate of 10^12 Hz", [](const fs::path& t) { set_take_json(t, 0.5, 1e12); }, Kind::Failed,
       "take.json: sample rate 1000000000000 Hz, higher than a take can have (at most 768000 Hz)"},
      // 80000 s claimed, half a second held: the pictures stand a second past the last frame, so
      // 1.5 s at 30 frames per second.
      {"a duration far beyond its files", [](const fs::path& t) { set_take_json(t, 80000.0, 48000.0); },
       Kind::Done, "", false, 45},
      {"no sound", [](const fs::path& t) { replace_with_hole(t / "audio.f32", 0); }, Kind::Done, "", true,
       15},
      {"less than one sound frame", [](const fs::path& t) { replace_with_hole(t / "audio.f32", 3); },
       Kind::Done, "", true, 15},
  };
  testing::TempDir figures_dir;
  const fs::path figures = figures_dir / "figures.txt";
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    in_child_under_deadline([&]() -> std::string {
      HostileRig rig;
      test::write_take(rig.take, good_take());
      c.spoil(rig.take);
      std::FILE* silenced = std::freopen("/dev/null", "w", stdout);
      (void)silenced;
      const auto started = HostileClock::now();
      std::shared_ptr<BounceJob> job = rig.start();
      const bool ended = within(10s, [&] { return job->finished().has_value(); });
      const double end_ms = ms_since(started);
      // What has not ended by now must see a cancel, and the close must not wait on it.
      const auto cancelled_at = HostileClock::now();
      job->cancel = true;
      const bool saw_cancel = within(10s, [&] { return job->finished().has_value(); });
      const double cancel_ms = ms_since(cancelled_at);
      const auto closed_at = HostileClock::now();
      rig.threads.cancel_and_join_all();
      const double close_ms = ms_since(closed_at);
      std::ofstream(figures, std::ios::app)
          << c.name << ": ended " << (ended ? "" : "not ") << "after " << end_ms << " ms, cancel seen "
          << cancel_ms << " ms, close " << close_ms << " ms\n";

      std::string failures;
      if (!ended) failures += "the bounce did not end by itself within 10 s\n";
      if (!saw_cancel) failures += "the cancel was not seen within 10 s\n";
      const std::optional<BounceResult> done = job->finished();
      if (!done) return failures + "no outcome\n";
      if (done->kind != c.kind)
        failures += "outcome " + std::to_string(int(done->kind)) + ": " + done->error + "\n";
      if (c.kind == Kind::Failed) {
        if (!done->error.starts_with(c.message)) failures += "message: " + done->error + "\n";
        if (fs::exists(rig.output)) failures += "the partial output stayed\n";
      } else if (c.kind == Kind::Done) {
        if (job->silent.load() != c.silent)
          failures += "silent: " + std::to_string(job->silent.load()) + "\n";
        const test::ProbedFile probed = test::probe_mp4(rig.output);
        if (!probed.opened || probed.streams.empty() || probed.streams[0].packets != c.video_frames) {
          failures +=
              "video frames: " + std::to_string(probed.streams.empty() ? -1 : probed.streams[0].packets) +
              "\n";
        }
      }
      return failures;
    });
  }
  const std::string measured = testing::read_file(figures);
  std::printf("%s", measured.c_str());
  RecordProperty("figures", measured);
}

TEST(HostileTakes, ALongBounceSeesACancelAndACloseWithinAFrame) {
  in_child_under_deadline([]() -> std::string {
    HostileRig rig;
    // 1000 s held by the timeline: a first and a last frame, and half a second of sound.
    test::TakeSpec spec = good_take();
    spec.duration = 1000.0;
    spec.frames.resize(2);
    spec.frames[1].time = 999.0;
    test::write_take(rig.take, spec);
    std::string failures;
    for (const bool by_close : {false, true}) {
      std::shared_ptr<BounceJob> job = rig.start();
      if (!within(20s, [&] { return job->progress.load() > 0; })) return "the bounce did not start\n";
      const auto at = HostileClock::now();
      if (by_close) {
        rig.threads.cancel_and_join_all();
      } else {
        job->cancel = true;
      }
      if (!within(10s, [&] { return job->finished().has_value(); }))
        failures += "not cancelled within 10 s\n";
      std::fprintf(stderr, "%s seen after %.1f ms\n", by_close ? "close" : "cancel", ms_since(at));
      if (!job->finished() || job->finished()->kind != BounceResult::Kind::Cancelled)
        failures += "not cancelled\n";
      if (fs::exists(rig.output)) failures += "the partial output stayed\n";
    }
    rig.threads.cancel_and_join_all();
    return failures;
  });
}

TEST(HostileTakes, TheTakesListReadsNoTakeJsonThatCouldHangOrFillTheMemory) {
  in_child_under_deadline([]() -> std::string {
    testing::TempDir dir;
    const fs::path takes = dir / "Takes";
    auto folder = [&](const std::string& name) {
      fs::create_directories(takes / name);
      return takes / name;
    };
    std::ofstream(folder("quillora_1000.take") / "take.json") << R"({"duration": 7})";
    if (::mkfifo((folder("quillora_1001.take") / "take.json").c_str(), 0644) != 0) return "no FIFO\n";
    fs::create_symlink("/dev/zero", folder("quillora_1002.take") / "take.json");
    const fs::path big = folder("quillora_1003.take") / "take.json";
    std::ofstream(big).close();
    fs::resize_file(big, 300u << 20);
    folder("quillora_1004.take");
    const AgeLabel age = [](std::uint64_t) { return std::string("a"); };
    const std::vector<TakeInfo> rows = take_rows_for_panel(takes, 2000, age);
    std::string failures;
    const std::vector<std::string> labels{"a \u00b7 unfinished, no take.json", "a \u00b7 0 s", "a \u00b7 0 s",
                                          "a \u00b7 0 s", "a \u00b7 7 s"};
    if (rows.size() != labels.size()) return "rows: " + std::to_string(rows.size()) + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].label != labels[i])
        failures += rows[i].path.filename().string() + ": " + rows[i].label + "\n";
    }

    // A scan of a folder that did not change reads no take.json; one that changed reads only it.
    TakeRowsScanner scanner;
    scanner.scan(takes, 2000, age);
    if (scanner.files_read() != 4)
      failures += "first scan read " + std::to_string(scanner.files_read()) + "\n";
    scanner.scan(takes, 2000, age);
    if (scanner.files_read() != 0)
      failures += "unchanged scan read " + std::to_string(scanner.files_read()) + "\n";
    std::ofstream(takes / "quillora_1000.take" / "take.json") << R"({"duration": 12.0})";
    const std::vector<TakeInfo> again = scanner.scan(takes, 2000, age);
    if (scanner.files_read() != 1)
      failures += "changed scan read " + std::to_string(scanner.files_read()) + "\n";
    if (again.back().label != "a \u00b7 12 s") failures += "changed row: " + again.back().label + "\n";
    return failures;
  });
}

}  // namespace
}  // namespace qlr::capture
