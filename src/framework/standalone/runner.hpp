#pragma once
// The standalone runner: picks the audio back-end, prepares the plug-in for the device's rate and
// period, plays until the main loop returns, then stops the audio.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "framework/clap/plugin_hooks.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/options.hpp"

namespace qlr::fw::standalone {

/// What the runner chose, handed to the main loop.
struct RunningAudio {
  std::string backend;  ///< "JACK", "ALSA" or "silent"
  uint32_t sample_rate = 0;
  uint32_t max_period = 0;
  uint32_t latency = 0;  ///< the plug-in's latency in samples
  /// What became of the device ("the audio server stopped"), empty while it plays. [thread-safe]
  std::function<std::string()> notice;
};

/// Finds the periods a back-end never rendered (a JACK server that skips a client late for its cycle,
/// a device that ran dry): the frames rendered are a clock of their own, and when a render starts a
/// whole period or more after the time its frames were due by that clock, the periods between were
/// lost. The watch follows a device clock that runs a little slow or fast against ours, and a period
/// cut into pieces that render early, without reporting them.
class PeriodWatch {
 public:
  /// A render of `frames` at `rate` starts at `now_ns` (a steady clock); returns how many periods of
  /// that length were lost before it. [audio-thread]
  uint64_t on_render(int64_t now_ns, uint32_t frames, uint32_t rate) noexcept;

 private:
  bool started_ = false;
  double due_ns_ = 0;  // when the next render's frames are due by the frames rendered
};

/// Opens the back-end of the options. With `Auto`, tries JACK, then ALSA, then the silent back-end,
/// saying on standard error and in the log why each one that failed was passed over. An explicit
/// choice that fails is an error. [main-thread]
Result<std::unique_ptr<AudioBackend>> open_backend(const RunnerOptions& options);

/// Runs the plug-in: activate once for the back-end's rate, reset, then process once per period with
/// flush-to-zero on, until `main_loop` returns (the editor's window closed, or a stop request for a
/// run without a window). A device the back-end lost is said within a tenth of a second, periods it
/// lost are logged as they happen (once a second at most) and counted when the audio stops.
/// [main-thread]
Result<void> run_plugin(PluginHooks& plugin, AudioBackend& backend,
                        const std::function<void(const RunningAudio&)>& main_loop);

/// open_backend, then run_plugin. [main-thread]
Result<void> run_standalone(PluginHooks& plugin, const RunnerOptions& options,
                            const std::function<void(const RunningAudio&)>& main_loop);

}  // namespace qlr::fw::standalone
