// ALSA playback: one interleaved stereo stream, float samples when the device takes them, else 16-bit.
// The audio thread writes whole periods and recovers from under-runs by itself.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/log/log.hpp"
#include "framework/standalone/audio_thread.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/device_lists.hpp"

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
  AlsaBackend(snd_pcm_t* pcm, bool use_float, uint32_t rate, uint32_t period)
      : pcm_(pcm),
        float_(use_float),
        rate_(rate),
        period_(period),
        left_(period),
        right_(period),
        interleaved_f_(use_float ? 2 * period : 0),
        interleaved_s_(use_float ? 0 : 2 * period) {}
  ~AlsaBackend() override {
    stop();
    snd_pcm_close(pcm_);
  }

  std::string_view name() const override { return "ALSA"; }
  uint32_t sample_rate() const override { return rate_; }
  uint32_t max_period() const override { return period_; }

  Result<void> start(AudioCallback& callback) override {
    thread_.start([this, &callback] {
      callback.render(left_.data(), right_.data(), period_, {});
      write_period(float_ ? static_cast<const void*>(interleave_float())
                          : static_cast<const void*>(interleave_s16()));
    });
    return {};
  }

  void stop() override {
    if (thread_.stop()) snd_pcm_drop(pcm_);
  }

 private:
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

  void write_period(const void* data) noexcept {
    const size_t frame_bytes = float_ ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    snd_pcm_uframes_t left = period_;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (left > 0 && thread_.running()) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, left);
      if (n < 0) {
        // An under-run or a suspend: recover and carry on with the rest of the period.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
        continue;
      }
      left -= static_cast<snd_pcm_uframes_t>(n);
      bytes += static_cast<size_t>(n) * frame_bytes;
    }
  }

  snd_pcm_t* pcm_;
  bool float_;
  uint32_t rate_;
  uint32_t period_;
  std::vector<float> left_, right_;
  std::vector<float> interleaved_f_;
  std::vector<int16_t> interleaved_s_;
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
  if (const int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0); err < 0)
    return fail(alsa_error("cannot be opened", device, err));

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
  if (err < 0 || period == 0 || period > MAX_PERIOD_SIZE) {
    snd_pcm_close(pcm);
    return fail(alsa_error("does not take stereo playback at the wanted rate and period", device,
                           err < 0 ? err : -EINVAL));
  }
  if (rate != options.sample_rate)
    log::info(LOG_TARGET, "ALSA runs at " + std::to_string(rate) + " Hz instead of the wanted " +
                              std::to_string(options.sample_rate) + " Hz");
  return std::unique_ptr<AudioBackend>(
      std::make_unique<AlsaBackend>(pcm, use_float, rate, static_cast<uint32_t>(period)));
}

std::vector<std::string> list_alsa_output_devices() { return device_hints("Output"); }
std::vector<std::string> list_alsa_input_devices() { return device_hints("Input"); }

}  // namespace qlr::fw::standalone
