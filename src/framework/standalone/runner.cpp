#include "framework/standalone/runner.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/denormals.hpp"
#include "framework/log/log.hpp"
#include "framework/standalone/device_lists.hpp"
#include "framework/standalone/jack_api.hpp"

namespace qlr::fw::standalone {

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::standalone";

void tell(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  log::warn(LOG_TARGET, text);
}

/// Feeds the back-end's periods to the plug-in.
class PluginCallback final : public AudioCallback {
 public:
  explicit PluginCallback(PluginHooks& plugin) : plugin_(plugin) {}
  void render(float* left, float* right, uint32_t frames,
              std::span<const NoteEvent> events) noexcept override {
    const ScopedFlushToZero ftz;
    SubBlock block;
    block.outputs[0] = left;
    block.outputs[1] = right;
    block.frames = frames;
    block.events = events;
    plugin_.process(block);
    periods_.fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t periods() const noexcept { return periods_.load(std::memory_order_relaxed); }

 private:
  PluginHooks& plugin_;
  std::atomic<uint64_t> periods_{0};
};

}  // namespace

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
  PluginCallback callback(plugin);
  if (auto started = backend.start(callback); !started) return started;
  log::info(LOG_TARGET, "audio: " + audio.backend + ", " + std::to_string(audio.sample_rate) + " Hz, " +
                            std::to_string(audio.max_period) + " frames per period");
  main_loop(audio);
  backend.stop();
  log::info(LOG_TARGET, "audio stopped after " + std::to_string(callback.periods()) + " periods");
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
