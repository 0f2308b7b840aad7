// The ALSA back-end on devices that misbehave: one that never plays what it was given, one that takes
// samples at any speed, one that breaks and cannot be recovered. Each must let the program quit at
// once, keep real time, and say when the device is gone.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/standalone/alsa_pcm.hpp"
#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {
namespace {

using Clock = std::chrono::steady_clock;

/// A playback stream made in this process. It takes what fills its buffer and then either never plays
/// a frame (its position stays put, its descriptor never turns ready) or, once broken, reports an
/// under-run that no preparing mends.
class StandInDevice {
 public:
  explicit StandInDevice(bool breaks) : breaks_(breaks) {
    EXPECT_EQ(::pipe(pipe_), 0);
    callbacks_.start = [](snd_pcm_ioplug_t*) { return 0; };
    callbacks_.stop = [](snd_pcm_ioplug_t*) { return 0; };
    callbacks_.pointer = [](snd_pcm_ioplug_t* io) -> snd_pcm_sframes_t {
      return self(io).broken_ ? -EPIPE : 0;
    };
    callbacks_.transfer = [](snd_pcm_ioplug_t*, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                             snd_pcm_uframes_t size) { return static_cast<snd_pcm_sframes_t>(size); };
    callbacks_.prepare = [](snd_pcm_ioplug_t* io) { return self(io).broken_ ? -EIO : 0; };
    io_.version = SND_PCM_IOPLUG_VERSION;
    io_.name = "stand-in";
    io_.poll_fd = pipe_[0];
    io_.poll_events = POLLIN;
    io_.callback = &callbacks_;
    io_.private_data = this;
  }
  ~StandInDevice() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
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
  /// From now on the device fails as its kind says; a breaking one wakes its writer to find out.
  void go_wrong() {
    if (!breaks_) return;
    broken_ = true;
    EXPECT_EQ(::write(pipe_[1], "x", 1), 1);
  }

 private:
  static StandInDevice& self(snd_pcm_ioplug_t* io) { return *static_cast<StandInDevice*>(io->private_data); }

  bool breaks_;
  std::atomic<bool> broken_{false};
  int pipe_[2] = {-1, -1};
  snd_pcm_ioplug_callback_t callbacks_{};
  snd_pcm_ioplug_t io_{};
};

/// Counts the frames it renders and whether it was told to release every voice.
class Counter final : public AudioCallback {
 public:
  void render(float* left, float* right, uint32_t frames,
              std::span<const NoteEvent> events) noexcept override {
    for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = 0.1f;
    for (const NoteEvent& ev : events)
      if (ev.kind == NoteEventKind::ControlChange && ev.key == kAllNotesOff) released = true;
    this->frames.fetch_add(frames);
  }
  std::atomic<uint64_t> frames{0};
  std::atomic<bool> released{false};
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
  explicit OnStandIn(bool breaks) : device(breaks) {
    snd_pcm_t* pcm = device.open();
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
  Counter counter;
  std::unique_ptr<AudioBackend> backend;
};

TEST(AlsaBackend, MisbehavingDevicesLetTheProgramQuitAtOnceAndAreSaidWhenLost) {
  struct Case {
    const char* name;
    bool breaks;
  };
  for (const Case c : {Case{"never answers", false}, Case{"breaks past recovery", true}}) {
    SCOPED_TRACE(c.name);
    OnStandIn run(c.breaks);
    ASSERT_TRUE(run.backend);
    // Two periods fill the buffer; the third waits on the device.
    ASSERT_TRUE(wait_for([&] { return run.counter.frames.load() >= 3 * 256; }));
    run.device.go_wrong();
    if (c.breaks) {
      // Said at once, every voice released, and the periods go on at real time, not in a spin.
      ASSERT_TRUE(run.said_stopped());
      const uint64_t at = run.counter.frames.load();
      const auto since = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
      EXPECT_LE(static_cast<double>(run.counter.frames.load() - at), seconds * 48000 + 2 * 256);
    }
    const auto asked = Clock::now();
    run.backend->stop();
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  }
}

TEST(AlsaBackend, ADeviceThatNeverPlaysIsSaidToHaveStopped) {
  OnStandIn run(false);
  ASSERT_TRUE(run.backend);
  EXPECT_TRUE(run.said_stopped());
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
