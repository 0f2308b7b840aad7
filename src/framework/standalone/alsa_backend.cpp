// ALSA playback: one interleaved stereo stream, float samples when the device takes them, else 16-bit.
// The audio thread writes whole periods without blocking: it waits for room, and for a suspended
// device to wake, in poll beside a wake that stop() rings, so no device can keep it. It never renders
// ahead of real time, whatever speed the device takes samples at, recovers from under-runs and
// suspends by itself, and when the device is lost plays on into nothing; the loss is said by whoever
// next asks for the notice, never by the audio thread.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/log/log.hpp"
#include "framework/standalone/alsa_pcm.hpp"
#include "framework/standalone/audio_thread.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/device_lists.hpp"
#include "framework/standalone/pacing.hpp"

namespace qlr::fw::standalone {

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::standalone";

std::string alsa_error(std::string_view what, const std::string& device, int err) {
  return "ALSA: the output device \"" + device + "\" " + std::string(what) + " (" + snd_strerror(err) + ")";
}

/// The library's own diagnostics would repeat on standard error what our message says.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class AlsaBackend final : public AudioBackend {
 public:
  AlsaBackend(snd_pcm_t* pcm, std::string device, bool use_float, uint32_t rate, uint32_t period,
              uint32_t buffer)
      : pcm_(pcm),
        device_(std::move(device)),
        float_(use_float),
        rate_(rate),
        period_(period),
        left_(period),
        right_(period),
        interleaved_f_(use_float ? 2 * period : 0),
        interleaved_s_(use_float ? 0 : 2 * period),
        clock_(rate, buffer),
        // A device silent for four periods, and never less than two seconds, has stopped answering.
        stall_ms_(std::max<int64_t>(2000, 4'000LL * period / rate)) {
    const int count = std::max(0, snd_pcm_poll_descriptors_count(pcm_));
    fds_.resize(static_cast<size_t>(count) + 1);
    const int got = count > 0 ? snd_pcm_poll_descriptors(pcm_, fds_.data(), static_cast<unsigned>(count)) : 0;
    fds_.resize(static_cast<size_t>(std::max(0, got)) + 1);
    fds_.back() = pollfd{wake_.fd(), POLLIN, 0};
  }
  ~AlsaBackend() override {
    stop();
    snd_pcm_close(pcm_);
  }

  std::string_view name() const override { return "ALSA"; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t max_period() const override { return period_; }
  std::string notice() const override {
    const char* what = lost_what_.load(std::memory_order_acquire);
    if (!what) return {};
    if (!told_.exchange(true, std::memory_order_acq_rel))
      tell(alsa_error(what, device_, lost_error_.load(std::memory_order_relaxed)) + ": " + DEVICE_STOPPED);
    return DEVICE_STOPPED;
  }

  Result<void> start(AudioCallback& callback) override {
    wake_.clear();
    clock_.restart();
    last_taken_ = monotonic_now();
    release_first_.aim(callback);
    thread_.start([this] { period(); });
    return {};
  }

  void stop() override {
    wake_.ring();
    if (thread_.stop() && !lost()) snd_pcm_drop(pcm_);
    wake_.clear();
  }

 private:
  /// Waits until the period is due, renders it and hands it to the device; once the device is lost
  /// the periods go into nothing at the same pace. [audio-thread]
  void period() {
    if (!wake_.sleep_until(clock_.next_due())) return;
    release_first_.render(left_.data(), right_.data(), period_, {});
    if (!lost())
      write_period(float_ ? static_cast<const void*>(interleave_float())
                          : static_cast<const void*>(interleave_s16()));
    clock_.count(period_);
  }

  const float* interleave_float() noexcept {
    for (uint32_t i = 0; i < period_; ++i) {
      interleaved_f_[2 * i] = left_[i];
      interleaved_f_[2 * i + 1] = right_[i];
    }
    return interleaved_f_.data();
  }

  const int16_t* interleave_s16() noexcept {
    const auto to_s16 = [](float x) noexcept {
      if (!(x == x)) return int16_t{0};
      return static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    };
    for (uint32_t i = 0; i < period_; ++i) {
      interleaved_s_[2 * i] = to_s16(left_[i]);
      interleaved_s_[2 * i + 1] = to_s16(right_[i]);
    }
    return interleaved_s_.data();
  }

  /// Writes one period, waiting for room while the device is full. [audio-thread]
  void write_period(const void* data) noexcept {
    const size_t frame_bytes = float_ ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    snd_pcm_uframes_t left = period_;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (left > 0 && thread_.running()) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, left);
      if (n == -EAGAIN) {
        // Full: the device keeps the pace from here.
        clock_.restart();
        if (!wait_for_room()) return;
        continue;
      }
      if (n < 0) {
        // An under-run or a suspend: recover and carry on with the rest of the period.
        if (!recover(static_cast<int>(n))) return;
        continue;
      }
      left -= static_cast<snd_pcm_uframes_t>(n);
      bytes += static_cast<size_t>(n) * frame_bytes;
      if (n > 0) {
        last_taken_ = monotonic_now();
        ready_in_vain_ = false;
      }
    }
  }

  /// Brings the stream back after a failed write: an under-run is prepared afresh, a suspended device
  /// resumed. False when stop() rang or the device is lost. [audio-thread]
  bool recover(int err) noexcept {
    switch (err) {
      case -EINTR:
        return true;
      case -EPIPE:
        if (!prepare()) return false;
        break;
      case -ESTRPIPE:
        if (!resume()) return false;
        break;
      default:
        lose("cannot recover", err);
        return false;
    }
    last_taken_ = monotonic_now();  // the device answers again
    return true;
  }

  /// Asks a suspended device to resume, again at every poll while it is still waking, for at most the
  /// stall time, then prepares it afresh if it did not. Never blocks: stop() ends the wait at once.
  /// [audio-thread]
  bool resume() noexcept {
    const timespec give_up = add_ns(monotonic_now(), stall_ms_ * 1'000'000);
    int err = 0;
    while ((err = snd_pcm_resume(pcm_)) == -EAGAIN && ns_between(monotonic_now(), give_up) > 0)
      if (!wake_.sleep_until(add_ns(monotonic_now(), POLL_MS * 1'000'000))) return false;
    return err == 0 || prepare();
  }

  /// [audio-thread]
  bool prepare() noexcept {
    const int err = snd_pcm_prepare(pcm_);
    if (err < 0) lose("cannot recover", err);
    return err >= 0;
  }

  /// Waits until the device takes samples again; false when stop() rang or the device stopped
  /// answering (no frame taken for the stall time). [audio-thread]
  bool wait_for_room() noexcept {
    const std::span<pollfd> device(fds_.data(), fds_.size() - 1);
    const timespec give_up = add_ns(last_taken_, stall_ms_ * 1'000'000);
    for (;;) {
      const int64_t left_ns = ns_between(monotonic_now(), give_up);
      if (left_ns <= 0) {
        lose("stopped answering", -ETIMEDOUT);
        return false;
      }
      for (pollfd& p : fds_) p.revents = 0;
      const int r =
          poll_with_wake(fds_, static_cast<int>(std::min<int64_t>(POLL_MS, left_ns / 1'000'000 + 1)));
      if (r < 0 || fds_.back().revents != 0) return false;
      if (r == 0) continue;
      unsigned short revents = 0;
      const bool ready = snd_pcm_poll_descriptors_revents(
                             pcm_, device.data(), static_cast<unsigned>(device.size()), &revents) < 0 ||
                         revents != 0;
      // A descriptor that says ready while the device takes nothing must not make a spin of it.
      if (std::exchange(ready_in_vain_, ready) || !ready)
        if (!wake_.sleep_until(add_ns(monotonic_now(), 2'000'000))) return false;
      if (ready) return true;  // the next write tells what the device wants
    }
  }

  /// The device is gone: its stream stops and the thread renders on at real time into nothing, every
  /// voice released. What happened is kept for notice() to say. [audio-thread]
  void lose(const char* what, int err) noexcept {
    release_first_.release();
    snd_pcm_drop(pcm_);
    clock_ = PeriodClock(rate_, 0);
    clock_.restart();
    lost_error_.store(err, std::memory_order_relaxed);
    lost_what_.store(what, std::memory_order_release);
  }

  bool lost() const noexcept { return lost_what_.load(std::memory_order_acquire) != nullptr; }

  static constexpr int POLL_MS = 100;

  snd_pcm_t* pcm_;
  std::string device_;
  bool float_;
  uint32_t rate_;
  uint32_t period_;
  std::vector<float> left_, right_;
  std::vector<float> interleaved_f_;
  std::vector<int16_t> interleaved_s_;
  PeriodClock clock_;
  int64_t stall_ms_;
  Wake wake_;
  std::vector<pollfd> fds_;     // the device's, then the wake's
  timespec last_taken_{};       // when the device last took frames
  bool ready_in_vain_ = false;  // the device said ready, and no frame has gone since
  ReleaseFirst release_first_;  // the callback, led by all notes off once the device is lost
  // Once the device is lost: what became of it (a text of alsa_error's) and its error code.
  std::atomic<const char*> lost_what_{nullptr};
  std::atomic<int> lost_error_{0};
  mutable std::atomic<bool> told_{false};  // notice() said it
  AudioThread thread_;
};

std::vector<std::string> device_hints(const char* direction) {
  std::vector<std::string> names;
  snd_lib_error_set_handler(&quiet_alsa_errors);
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // No IOID means the device works both ways.
    if (name && (!io || std::string_view(io) == direction)) names.emplace_back(name);
    free(name);
    free(io);
  }
  snd_device_name_free_hint(hints);
  return names;
}

}  // namespace

Result<std::unique_ptr<AudioBackend>> open_alsa_backend(const RunnerOptions& options) {
  const std::string device = options.output_device.value_or("default");
  snd_lib_error_set_handler(&quiet_alsa_errors);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that no write can hold the audio thread past a stop.
  if (const int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); err < 0)
    return fail(alsa_error("cannot be opened", device, err));
  return open_alsa_backend(pcm, device, options);
}

Result<std::unique_ptr<AudioBackend>> open_alsa_backend(snd_pcm_t* pcm, const std::string& device,
                                                        const RunnerOptions& options) {
  snd_lib_error_set_handler(&quiet_alsa_errors);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  bool use_float = err >= 0 && snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) >= 0;
  if (err >= 0 && !use_float) err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, 2);
  unsigned int rate = options.sample_rate;
  if (err >= 0) err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
  snd_pcm_uframes_t period = options.period_size;
  if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  snd_pcm_uframes_t buffer = 2 * period;
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  if (err >= 0) err = snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  if (err >= 0) err = snd_pcm_hw_params_get_buffer_size(hw, &buffer);
  if (err < 0 || period == 0 || period > MAX_PERIOD_SIZE) {
    snd_pcm_close(pcm);
    return fail(alsa_error("does not take stereo playback at the wanted rate and period", device,
                           err < 0 ? err : -EINVAL));
  }
  if (rate != options.sample_rate)
    log::info(LOG_TARGET, "ALSA runs at " + std::to_string(rate) + " Hz instead of the wanted " +
                              std::to_string(options.sample_rate) + " Hz");
  return std::unique_ptr<AudioBackend>(std::make_unique<AlsaBackend>(
      pcm, device, use_float, rate, static_cast<uint32_t>(period), static_cast<uint32_t>(buffer)));
}

std::vector<std::string> list_alsa_output_devices() { return device_hints("Output"); }
std::vector<std::string> list_alsa_input_devices() { return device_hints("Input"); }

}  // namespace qlr::fw::standalone
