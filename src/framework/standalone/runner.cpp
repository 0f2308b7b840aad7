#include "framework/standalone/runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/denormals.hpp"
#include "framework/log/log.hpp"
#include "framework/standalone/device_lists.hpp"
#include "framework/standalone/jack_api.hpp"
#include "framework/standalone/pacing.hpp"

namespace qlr::fw::standalone {

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::standalone";

/// Feeds the back-end's periods to the plug-in, counting the periods it lost.
class PluginCallback final : public AudioCallback {
 public:
  PluginCallback(PluginHooks& plugin, uint32_t rate) : plugin_(plugin), rate_(rate) {}
  void render(float* left, float* right, uint32_t frames,
              std::span<const NoteEvent> events) noexcept override {
    const ScopedFlushToZero ftz;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (const uint64_t lost = watch_.on_render(now, frames, rate_))
      lost_.fetch_add(lost, std::memory_order_relaxed);
    SubBlock block;
    block.outputs[0] = left;
    block.outputs[1] = right;
    block.frames = frames;
    block.events = events;
    plugin_.process(block);
    periods_.fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t periods() const noexcept { return periods_.load(std::memory_order_relaxed); }
  uint64_t lost_periods() const noexcept { return lost_.load(std::memory_order_relaxed); }

 private:
  PluginHooks& plugin_;
  const uint32_t rate_;
  PeriodWatch watch_;
  std::atomic<uint64_t> periods_{0};
  std::atomic<uint64_t> lost_{0};
};

/// Until it is destroyed, asks the back-end for its notice ten times a second, so that a device its
/// audio thread lost is said with or without a window, and logs the periods the callback lost, once a
/// second at most.
class AudioReporter {
 public:
  AudioReporter(const AudioBackend& backend, const PluginCallback& callback)
      : thread_([this, &backend, &callback] {
          std::unique_lock lock(mutex_);
          uint64_t told = 0;
          for (int tick = 1;
               !stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; }); ++tick) {
            (void)backend.notice();
            if (tick % 10 != 0) continue;
            const uint64_t lost = callback.lost_periods();
            if (lost == told) continue;
            log::warn(LOG_TARGET, "audio: " + std::to_string(lost - told) +
                                      " periods were never rendered (the audio thread ran too late); " +
                                      std::to_string(lost) + " since the start");
            told = lost;
          }
        }) {}
  ~AudioReporter() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

namespace {
constexpr double kLostTolerance = 0.25;  // of a period
}  // namespace

uint64_t PeriodWatch::on_render(int64_t now_ns, uint32_t frames, uint32_t rate) noexcept {
  if (frames == 0 || rate == 0) return 0;
  const double period_ns = 1e9 * frames / rate;
  const auto now = static_cast<double>(now_ns);
  if (!started_) {
    started_ = true;
    due_ns_ = now;
  }
  double late = now - due_ns_;
  uint64_t lost = 0;
  // A skipped period shows as a render a whole period late, give or take the jitter of waking up.
  if (late >= period_ns * (1 - kLostTolerance)) {
    lost = static_cast<uint64_t>(late / period_ns + kLostTolerance);
    due_ns_ += static_cast<double>(lost) * period_ns;
    late -= static_cast<double>(lost) * period_ns;
  }
  // The due time follows the device's clock where it drifts from ours, a little at a time: never far
  // enough to hide a lost period, and slower towards renders that come early, as the pieces of a long
  // period after the first do.
  due_ns_ += std::clamp(late, -period_ns / 1000, period_ns / 100) + period_ns;
  return lost;
}

void render_in_pieces(AudioCallback& callback, float* left, float* right, uint32_t frames,
                      uint32_t max_period, std::span<NoteEvent> events) noexcept {
  size_t first = 0;
  for (uint32_t start = 0; start < frames; start += max_period) {
    const uint32_t len = std::min(max_period, frames - start);
    size_t last = first;
    while (last < events.size() && events[last].timing < start + len) ++last;
    // An event past the end of the call plays in the last piece.
    if (start + len == frames) last = events.size();
    for (size_t i = first; i < last; ++i) {
      const uint32_t t = events[i].timing >= start ? events[i].timing - start : 0;
      events[i].timing = std::min(t, len - 1);
    }
    callback.render(left + start, right + start, len, events.subspan(first, last - first));
    first = last;
  }
}

Result<std::unique_ptr<AudioBackend>> open_backend(const RunnerOptions& options) {
  switch (options.backend) {
    case BackendChoice::Jack:
      return open_jack_backend(options);
    case BackendChoice::Alsa:
      return open_alsa_backend(options);
    case BackendChoice::Silent:
      return open_silent_backend(options);
    case BackendChoice::Auto:
      break;
  }
  auto jack = open_jack_backend(options);
  if (jack) return jack;
  tell(jack.error() + "; trying ALSA");
  auto alsa = open_alsa_backend(options);
  if (alsa) return alsa;
  tell(alsa.error() + "; playing without an audio device");
  return open_silent_backend(options);
}

Result<void> run_plugin(PluginHooks& plugin, AudioBackend& backend,
                        const std::function<void(const RunningAudio&)>& main_loop) {
  RunningAudio audio{std::string(backend.name()), backend.sample_rate(), backend.max_period(), 0,
                     [&backend] { return backend.notice(); }};
  audio.latency = plugin.activate(audio.sample_rate, 1, audio.max_period, false);
  {
    const ScopedFlushToZero ftz;
    // No audio runs yet: the activation's sound goes in place here, once it is complete.
    if (std::unique_ptr<PreparedState> sound = plugin.take_activation_state()) {
      sound->wait_ready();
      plugin.install_state(*sound);
    }
    plugin.reset();
  }
  PluginCallback callback(plugin, audio.sample_rate);
  if (auto started = backend.start(callback); !started) return started;
  log::info(LOG_TARGET, "audio: " + audio.backend + ", " + std::to_string(audio.sample_rate) + " Hz, " +
                            std::to_string(audio.max_period) + " frames per period");
  {
    const AudioReporter reporter(backend, callback);
    main_loop(audio);
    backend.stop();
  }
  (void)backend.notice();  // a loss in the last moments is said too
  const uint64_t lost = callback.lost_periods();
  log::info(LOG_TARGET, "audio stopped after " + std::to_string(callback.periods()) + " periods" +
                            (lost ? "; " + std::to_string(lost) + " periods were never rendered" : ""));
  return {};
}

Result<void> run_standalone(PluginHooks& plugin, const RunnerOptions& options,
                            const std::function<void(const RunningAudio&)>& main_loop) {
  auto backend = open_backend(options);
  if (!backend) return std::move(backend).take_error();
  return run_plugin(plugin, **backend, main_loop);
}

std::vector<std::string> list_output_devices(BackendChoice backend) {
  if (backend == BackendChoice::Jack) return list_jack_ports(jack::PORT_IS_INPUT);
  if (backend == BackendChoice::Alsa) return list_alsa_output_devices();
  return {};
}

std::vector<std::string> list_input_devices(BackendChoice backend) {
  if (backend == BackendChoice::Jack) return list_jack_ports(jack::PORT_IS_OUTPUT);
  if (backend == BackendChoice::Alsa) return list_alsa_input_devices();
  return {};
}

}  // namespace qlr::fw::standalone
