#pragma once
// What the CLAP wrapper needs of a plug-in. The wrapper owns the host-facing machinery (instance
// record, extension tables, event conversion, sub-block splitting, state framing); the plug-in
// implements these hooks. Thread ownership is written on each hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/editor/editor.hpp"
#include "framework/midi/note_event.hpp"
#include "framework/params/saved_state.hpp"

namespace qlr::fw {

/// A parameter as the host sees it. Host values run from `min_value` to `max_value`.
struct HostParamInfo {
  uint32_t id = 0;
  uint32_t flags = 0;  ///< CLAP parameter flags
  std::string name;
  std::string module;
  double min_value = 0.0;
  double max_value = 1.0;
  double default_value = 0.0;
};

/// One parameter change the editor made, to be reported to the host.
struct HostParamChange {
  enum class Kind : uint8_t { Begin, Value, End };
  Kind kind = Kind::Value;
  uint32_t id = 0;
  double host_value = 0.0;
};

/// The transport of a sub-block, reduced to what a synthesizer reads of it.
struct HostTransport {
  bool has_tempo = false;
  double tempo = 0.0;
};

/// A tail that never ends (a feedback path that does not decay).
inline constexpr uint32_t kEndlessTail = UINT32_MAX;

/// One stretch of a host process call that the plug-in renders in one go.
struct SubBlock {
  float* outputs[2] = {nullptr, nullptr};  ///< left and right, already offset to the sub-block
  uint32_t frames = 0;
  std::span<const NoteEvent> events;       ///< in queue order, timings relative to the sub-block
  std::optional<HostTransport> transport;  ///< the host's transport, when it gave one
  bool ends_block = true;                  ///< the last stretch of the host's process call
  uint32_t block_frames = 0;               ///< frames of the host's whole call; 0: this stretch's
};

/// What a state restore leaves for the audio thread to put in place between two blocks. Part of it may
/// still be in the making on a thread of its own (the banks of a sound's wavetables): a block that finds
/// it not ready plays on and looks again at the next one, unless the host renders offline, where the
/// block waits for it, so that an offline render plays the restored state from its first block.
class PreparedState {
 public:
  virtual ~PreparedState() = default;
  /// [audio-thread] Whether everything is there to be installed.
  virtual bool ready() const noexcept { return true; }
  /// [audio-thread, offline rendering only] Waits until ready.
  virtual void wait_ready() const noexcept {}
};

class PluginHooks {
 public:
  virtual ~PluginHooks() = default;

  // ---- parameters -----------------------------------------------------------------------------------
  /// [main-thread] Number of host parameters.
  virtual uint32_t param_count() const = 0;
  /// [main-thread] The parameter at `index` in table order.
  virtual bool param_info(uint32_t index, HostParamInfo& out) const = 0;
  /// [main-thread] Current host value (without modulation).
  virtual bool param_value(uint32_t id, double& host_value) const = 0;
  /// [main-thread] Display text of a host value.
  virtual bool param_value_to_text(uint32_t id, double host_value, std::string& out) const = 0;
  /// [main-thread] Host value of a display text.
  virtual bool param_text_to_value(uint32_t id, std::string_view text, double& host_value) const = 0;
  /// [audio-thread or main-thread during a flush] Automation from the host; no allocation, no lock.
  virtual void param_set_from_host(uint32_t id, double host_value) noexcept = 0;
  /// [audio-thread or main-thread during a flush] Monophonic modulation offset from the host.
  virtual void param_modulate_from_host(uint32_t id, double host_amount) noexcept = 0;
  /// [audio-thread] Whether the parameter takes polyphonic modulation (none by default).
  virtual bool param_is_poly_modulatable(uint32_t /*id*/) const noexcept { return false; }
  /// [audio-thread or main-thread during a flush] Next change the editor made, oldest first.
  virtual bool pop_editor_param_change(HostParamChange& /*out*/) noexcept { return false; }

  // ---- editor --------------------------------------------------------------------------------------
  /// [main-thread] The plug-in's editor object, made once when the instance is initialised and kept as
  /// long as it; null when the plug-in has none. Its windows come and go with the host's GUI calls.
  virtual std::unique_ptr<Editor> make_editor() { return nullptr; }
  /// [main-thread] The gestures through which the editor's windows change parameters; they queue what
  /// pop_editor_param_change hands the host.
  virtual framework::ParamGestures* editor_gestures() { return nullptr; }
  /// [thread-safe] Whether editor changes wait for the host's next process or flush call.
  virtual bool editor_changes_pending() const noexcept { return false; }
  /// [main-thread] Ends every gesture the editor left open (its window closed, the instance goes).
  virtual void end_editor_gestures() {}
  /// [main-thread] Where the editor's notice that the saved state changed goes: the host's mark_dirty.
  virtual void set_state_dirty_sink(std::function<void()> /*sink*/) {}

  // ---- life -----------------------------------------------------------------------------------------
  /// [main-thread] Prepare for a sample rate; returns the latency in samples.
  virtual uint32_t activate(double sample_rate, uint32_t min_frames, uint32_t max_frames, bool offline) = 0;
  /// [main-thread] What the last activation left for the audio thread to put in place before its first
  /// block, as a restore does (install_state); null when nothing.
  virtual std::unique_ptr<PreparedState> take_activation_state() { return nullptr; }
  /// [audio-thread or main-thread] Clear processing state (start of processing, host reset).
  virtual void reset() noexcept = 0;
  /// [audio-thread] Render one sub-block.
  virtual void process(const SubBlock& block) noexcept = 0;
  /// [thread-safe] Samples the output goes on for after the last note ends, as the settings stand;
  /// kEndlessTail when it never ends. Read after every process call.
  virtual uint32_t tail_samples() const noexcept { return 0; }

  // ---- state ----------------------------------------------------------------------------------------
  /// [main-thread] Writes the state the host stores into its stream; false on failure.
  virtual bool save_state(framework::ByteSink& sink) = 0;
  /// [main-thread] Reads and applies a stored state; false (and nothing changed) when it does not read.
  virtual bool load_state(framework::ByteSource& source) = 0;
  /// [main-thread] The same while the plug-in is active and its blocks may be rendering: everything is
  /// read, built and applied here but what the audio thread may only change between two blocks, which
  /// comes back in `prepared` for install_state (null when nothing is left). By default load_state,
  /// with nothing left to install.
  virtual bool load_state_while_active(framework::ByteSource& source,
                                       std::unique_ptr<PreparedState>& prepared) {
    prepared.reset();
    return load_state(source);
  }
  /// [audio-thread] Puts a prepared state in place before a block renders: no allocation, lock or free.
  virtual void install_state(PreparedState& /*prepared*/) noexcept {}
};

}  // namespace qlr::fw
