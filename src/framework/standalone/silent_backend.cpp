// The back-end without a device: a timer keeps real time so the synthesizer, its meters and its
// visual feed behave as they would with sound.

#include <time.h>

#include <vector>

#include "framework/standalone/audio_thread.hpp"
#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {

namespace {

class SilentBackend final : public AudioBackend {
 public:
  explicit SilentBackend(const RunnerOptions& options)
      : rate_(options.sample_rate), period_(options.period_size), left_(period_), right_(period_) {}
  ~SilentBackend() override { stop(); }

  std::string_view name() const override { return "silent"; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t max_period() const override { return period_; }

  Result<void> start(AudioCallback& callback) override {
    clock_gettime(CLOCK_MONOTONIC, &next_);
    thread_.start([this, &callback] { period(callback); });
    return {};
  }

  void stop() override { thread_.stop(); }

 private:
  /// One period, then a sleep until the next one is due. [audio-thread]
  void period(AudioCallback& callback) {
    callback.render(left_.data(), right_.data(), period_, {});
    const long long period_ns = static_cast<long long>(period_) * 1'000'000'000LL / rate_;
    next_.tv_nsec += period_ns;
    while (next_.tv_nsec >= 1'000'000'000L) {
      next_.tv_nsec -= 1'000'000'000L;
      ++next_.tv_sec;
    }
    // After a long stall (a debugger, a suspended machine) start afresh rather than catch up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > next_.tv_sec + 1) next_ = now;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
  }

  uint32_t rate_;
  uint32_t period_;
  std::vector<float> left_, right_;
  timespec next_{};
  AudioThread thread_;
};

}  // namespace

std::unique_ptr<AudioBackend> open_silent_backend(const RunnerOptions& options) {
  return std::make_unique<SilentBackend>(options);
}

}  // namespace qlr::fw::standalone
