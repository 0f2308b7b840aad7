// The back-end without a device: a clock keeps real time so the synthesizer, its meters and its
// visual feed behave as they would with sound.

#include <vector>

#include "framework/standalone/audio_thread.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/pacing.hpp"

namespace qlr::fw::standalone {

namespace {

class SilentBackend final : public AudioBackend {
 public:
  explicit SilentBackend(const RunnerOptions& options)
      : rate_(options.sample_rate),
        period_(options.period_size),
        left_(period_),
        right_(period_),
        clock_(rate_, 0) {}
  ~SilentBackend() override { stop(); }

  std::string_view name() const override { return "silent"; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t max_period() const override { return period_; }

  Result<void> start(AudioCallback& callback) override {
    wake_.clear();
    clock_.restart();
    thread_.start([this, &callback] { period(callback); });
    return {};
  }

  void stop() override {
    wake_.ring();
    thread_.stop();
    wake_.clear();
  }

 private:
  /// A period once it is due. [audio-thread]
  void period(AudioCallback& callback) {
    if (!wake_.sleep_until(clock_.next_due())) return;
    callback.render(left_.data(), right_.data(), period_, {});
    clock_.count(period_);
  }

  uint32_t rate_;
  uint32_t period_;
  std::vector<float> left_, right_;
  PeriodClock clock_;
  Wake wake_;
  AudioThread thread_;
};

}  // namespace

std::unique_ptr<AudioBackend> open_silent_backend(const RunnerOptions& options) {
  return std::make_unique<SilentBackend>(options);
}

}  // namespace qlr::fw::standalone
