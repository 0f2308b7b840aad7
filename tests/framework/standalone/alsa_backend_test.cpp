// The ALSA back-end on devices that misbehave: one that never plays what it was given, one that takes
// samples at any speed, one that breaks and cannot be recovered, one that is suspended and slow to
// wake. Each must let the program quit at once, keep real time, and say when the device is gone,
// without its audio thread breaking the real-time rules.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "engine/alloc_trap.hpp"
#include "framework/standalone/alsa_pcm.hpp"
#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {
namespace {

using Clock = std::chrono::steady_clock;

/// How a stand-in device goes wrong.
enum class Fault {
  NeverPlays,  ///< it just goes on taking nothing
  Breaks,      ///< it reports an under-run that no preparing mends
  Suspends,    ///< it is suspended, and says "try again" to every resume until it wakes
};

/// The suspended stand-in's stream, until when it sleeps, and how often it was asked to resume.
std::atomic<snd_pcm_t*> suspended_pcm{nullptr};
std::atomic<Clock::rep> asleep_until{0};
std::atomic<int> resumes{0};

/// A playback stream made in this process. It takes what fills its buffer and then never plays a frame
/// (its position stays put, its descriptor never turns ready) until it goes wrong as its fault says. A
/// suspended one that woke and was prepared afresh plays at once whatever it is given, so that no stall
/// of its own follows the wake.
class StandInDevice {
 public:
  explicit StandInDevice(Fault fault) : fault_(fault) {
    EXPECT_EQ(::pipe(pipe_), 0);
    callbacks_.start = [](snd_pcm_ioplug_t*) { return 0; };
    callbacks_.stop = [](snd_pcm_ioplug_t*) { return 0; };
    callbacks_.pointer = [](snd_pcm_ioplug_t* io) -> snd_pcm_sframes_t {
      if (self(io).broken_) return -EPIPE;
      return self(io).woken_ ? static_cast<snd_pcm_sframes_t>(io->appl_ptr % io->buffer_size) : 0;
    };
    callbacks_.transfer = [](snd_pcm_ioplug_t*, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                             snd_pcm_uframes_t size) { return static_cast<snd_pcm_sframes_t>(size); };
    callbacks_.prepare = [](snd_pcm_ioplug_t* io) {
      if (self(io).broken_) return -EIO;
      if (suspended_pcm.load() == io->pcm) self(io).woken_ = true;
      return 0;
    };
    io_.version = SND_PCM_IOPLUG_VERSION;
    io_.name = "stand-in";
    io_.poll_fd = pipe_[0];
    io_.poll_events = POLLIN;
    io_.callback = &callbacks_;
    io_.private_data = this;
  }
  snd_pcm_t* open() {
    if (snd_pcm_ioplug_create(&io_, "stand-in", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
      return nullptr;
    static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_FLOAT_LE};
    snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
    snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
    snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIODS, 2, 4);
    return io_.pcm;
  }
  ~StandInDevice() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    suspended_pcm = nullptr;
  }

  /// From now on the device fails as its fault says (a suspended one sleeps for `sleep`), and wakes
  /// its writer to find out.
  void go_wrong(std::chrono::milliseconds sleep = std::chrono::milliseconds(0)) {
    if (fault_ == Fault::NeverPlays) return;
    if (fault_ == Fault::Breaks) broken_ = true;
    if (fault_ == Fault::Suspends) {
      asleep_until = (Clock::now() + sleep).time_since_epoch().count();
      resumes = 0;
      suspended_pcm = io_.pcm;
      snd_pcm_ioplug_set_state(&io_, SND_PCM_STATE_SUSPENDED);
    }
    EXPECT_EQ(::write(pipe_[1], "x", 1), 1);
  }

 private:
  static StandInDevice& self(snd_pcm_ioplug_t* io) { return *static_cast<StandInDevice*>(io->private_data); }

  Fault fault_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> woken_{false};
  int pipe_[2] = {-1, -1};
  snd_pcm_ioplug_callback_t callbacks_{};
  snd_pcm_ioplug_t io_{};
};

}  // namespace
}  // namespace qlr::fw::standalone

/// A stand-in device asleep asks for another try, as a card that is still waking does; once awake it
/// cannot resume and wants preparing afresh, as most cards do.
extern "C" int snd_pcm_resume(snd_pcm_t* pcm) {
  namespace standalone = qlr::fw::standalone;
  if (pcm == standalone::suspended_pcm.load()) {
    ++standalone::resumes;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return now < standalone::asleep_until.load() ? -EAGAIN : -ENOSYS;
  }
  using Resume = int (*)(snd_pcm_t*);
  static const auto real = reinterpret_cast<Resume>(dlsym(RTLD_NEXT, "snd_pcm_resume"));
  return real(pcm);
}

namespace qlr::fw::standalone {
namespace {

/// Counts the frames it renders, whether it was told to release every voice, and what its thread
/// allocated and freed after its first period.
class Counter final : public AudioCallback {
 public:
  void render(float* left, float* right, uint32_t frames,
              std::span<const NoteEvent> events) noexcept override {
    if (!trap_) trap_.emplace();
    const engine::testing::TrapCounts counts = trap_->counts();
    heap_uses = counts.allocations + counts.frees;
    for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = 0.1f;
    for (const NoteEvent& ev : events)
      if (ev.kind == NoteEventKind::ControlChange && ev.key == kAllNotesOff) released = true;
    this->frames.fetch_add(frames);
  }
  std::atomic<uint64_t> frames{0};
  std::atomic<bool> released{false};
  std::atomic<uint64_t> heap_uses{0};

 private:
  std::optional<engine::testing::AllocTrap> trap_;  // armed on the audio thread
};

template <typename Condition>
bool wait_for(Condition done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

RunnerOptions options_at(uint32_t rate, uint32_t period) {
  RunnerOptions options;
  options.backend = BackendChoice::Alsa;
  options.sample_rate = rate;
  options.period_size = period;
  return options;
}

/// The back-end playing on a stand-in device at 48 kHz in periods of 256.
struct OnStandIn {
  explicit OnStandIn(Fault fault) : device(fault) {
    pcm = device.open();
    EXPECT_NE(pcm, nullptr);
    if (!pcm) return;
    auto opened = open_alsa_backend(pcm, "stand-in", options_at(48000, 256));
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return;
    backend = std::move(*opened);
    EXPECT_TRUE(backend->start(counter));
  }
  bool said_stopped() {
    return wait_for([&] { return !backend->notice().empty(); }) && backend->notice() == DEVICE_STOPPED &&
           wait_for([&] { return counter.released.load(); });
  }

  StandInDevice device;
  snd_pcm_t* pcm = nullptr;
  Counter counter;
  std::unique_ptr<AudioBackend> backend;
};

TEST(AlsaBackend, MisbehavingDevicesLetTheProgramQuitAtOnceAndAreSaidWhenLost) {
  struct Case {
    const char* name;
    Fault fault;
  };
  for (const Case c : {Case{"never answers", Fault::NeverPlays}, Case{"breaks past recovery", Fault::Breaks},
                       Case{"suspended, and asleep for long", Fault::Suspends}}) {
    SCOPED_TRACE(c.name);
    OnStandIn run(c.fault);
    ASSERT_TRUE(run.backend);
    // Two periods fill the buffer; the third waits on the device.
    ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() >= 3 * 256; }));
    // A suspended device sleeps on past the test: a stop() that waited for it would never return.
    run.device.go_wrong(std::chrono::hours(1));
    if (c.fault == Fault::Breaks) {
      // Said at once, every voice released, and the periods go on at real time, not in a spin.
      ASSERT_TRUE(run.said_stopped());
      const uint64_t at = run.counter.frames.load();
      const auto since = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
      EXPECT_LE(static_cast<double>(run.counter.frames.load() - at), seconds * 48000 + 2 * 256);
    }
    if (c.fault == Fault::Suspends) {
      ASSERT_TRUE(wait_for([] { return resumes.load() > 0; }));
    }
    // stop() never waits on the device: it returns however long the device keeps still (the deadline
    // is only how long a loaded machine may take to run the thread).
    auto stopping = std::async(std::launch::async, [&] { run.backend->stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "stop() waits on the device";
  }
}

TEST(AlsaBackend, ALostDeviceIsSaidByItsNoticeWhileTheAudioThreadAllocatesNothing) {
  for (const Fault fault : {Fault::NeverPlays, Fault::Breaks}) {
    SCOPED_TRACE(fault == Fault::Breaks ? "breaks" : "never plays");
    OnStandIn run(fault);
    ASSERT_TRUE(run.backend);
    ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() >= 3 * 256; }));
    run.device.go_wrong();
    ASSERT_TRUE(run.said_stopped());
    // A period rendered after the loss has counted what the loss cost its thread.
    const uint64_t at = run.counter.frames.load();
    ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() > at; }));
    EXPECT_EQ(run.counter.heap_uses.load(), 0u);
  }
}

TEST(AlsaBackend, ASuspendedDeviceThatWakesPlaysOn) {
  OnStandIn run(Fault::Suspends);
  ASSERT_TRUE(run.backend);
  ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() >= 3 * 256; }));
  const uint64_t before = run.counter.frames.load();
  run.device.go_wrong(std::chrono::milliseconds(300));
  // Once awake it is prepared afresh and plays on: two more periods reach it, and nothing was lost.
  ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() >= before + 2 * 256; }));
  EXPECT_NE(snd_pcm_state(run.pcm), SND_PCM_STATE_SUSPENDED);
  EXPECT_TRUE(run.backend->notice().empty());
  EXPECT_FALSE(run.counter.released.load());
}

TEST(AlsaBackend, ADeviceThatTakesSamplesAtAnySpeedPlaysAtRealTime) {
  // ALSA's own null device swallows every write at once.
  RunnerOptions options = options_at(48000, 256);
  options.output_device = "null";
  auto backend = open_alsa_backend(options);
  ASSERT_TRUE(backend) << backend.error();
  Counter counter;
  const auto began = Clock::now();
  ASSERT_TRUE((*backend)->start(counter));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  (*backend)->stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  // Never ahead of the clock by more than the device's buffer and the period on its way.
  const uint32_t period = (*backend)->max_period();
  EXPECT_LE(static_cast<double>(counter.frames.load()), seconds * (*backend)->sample_rate() + 3.0 * period);
  EXPECT_TRUE((*backend)->notice().empty());
}

}  // namespace
}  // namespace qlr::fw::standalone
