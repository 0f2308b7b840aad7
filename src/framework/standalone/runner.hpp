#pragma once
// The standalone runner: picks the audio back-end, prepares the plug-in for the device's rate and
// period, plays until the main loop returns, then stops the audio.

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

/// Opens the back-end of the options. With `Auto`, tries JACK, then ALSA, then the silent back-end,
/// saying on standard error and in the log why each one that failed was passed over. An explicit
/// choice that fails is an error. [main-thread]
Result<std::unique_ptr<AudioBackend>> open_backend(const RunnerOptions& options);

/// Runs the plug-in: activate once for the back-end's rate, reset, then process once per period with
/// flush-to-zero on, until `main_loop` returns (the editor's window closed, or a stop request for a
/// run without a window). [main-thread]
Result<void> run_plugin(PluginHooks& plugin, AudioBackend& backend,
                        const std::function<void(const RunningAudio&)>& main_loop);

/// open_backend, then run_plugin. [main-thread]
Result<void> run_standalone(PluginHooks& plugin, const RunnerOptions& options,
                            const std::function<void(const RunningAudio&)>& main_loop);

}  // namespace qlr::fw::standalone
