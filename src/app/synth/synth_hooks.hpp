#pragma once
// The synthesizer as both deliverables drive it: the parameter set served to the host, and the
// plug-in object initialised, reset and rendered through the framework's hooks.

#include <memory>

#include "core/synth_plugin.hpp"
#include "framework/clap/param_set_hooks.hpp"
#include "gui/shell/central_layout.hpp"
#include "params/synth_params.hpp"

namespace qlr::app {

/// The editor's panels as both deliverables show them: the chrome with the Codex's pages. [main-thread]
ShellPanels editor_panels();

class SynthHooks : public fw::clap::ParamSetHooks {
 public:
  /// Builds the plug-in object over `params`. [main-thread]
  explicit SynthHooks(std::shared_ptr<SynthParams> params);

  uint32_t activate(double sample_rate, uint32_t min_frames, uint32_t max_frames, bool offline) override;
  void reset() noexcept override;
  void process(const fw::SubBlock& block) noexcept override;
  uint32_t tail_samples() const noexcept override { return plugin_->plugin_tail_samples(); }
  /// The editor over this plug-in object, its parameter set and its engine. [main-thread]
  std::unique_ptr<Editor> make_editor() override;
  /// Writes the saved state with the oscillator groups' host values in its sound. [main-thread]
  bool save_state(framework::ByteSink& sink) override;
  /// Restores a saved state; the oscillator groups' restored host values win over the restored sound's
  /// QUICK set, and the restored sound raises the set's state generation, so that an open editor takes
  /// it instead of writing its own patch over it; the engine gets it, with its banks, from the next
  /// activation. [main-thread]
  bool load_state(framework::ByteSource& source) override;
  /// Restores a saved state while blocks may render: everything is read, applied and built here (the
  /// banks of the sound's wavetables included), and the restored sound waits for install_state; the
  /// blocks before it keep playing the outgoing sound's values. [main-thread]
  bool load_state_while_active(framework::ByteSource& source,
                               std::unique_ptr<fw::PreparedState>& prepared) override;
  /// Hands the restored sound to the engine (a whole-sound message: crossfaded when voices sound) and
  /// sends the oscillator values set since the sound was made after it; the output path (the limiter
  /// and its look-ahead) runs on untouched. [audio-thread]
  void install_state(fw::PreparedState& prepared) noexcept override;

  core::SynthPlugin& plugin() noexcept { return *plugin_; }
  SynthParams& params() noexcept { return *params_; }
  const std::shared_ptr<SynthParams>& params_shared() const noexcept { return params_; }

 private:
  /// Applies a state that has read and marks its sound as the plug-in's to send. [main-thread]
  void apply_restored(const framework::ReadSavedState& read);

  std::shared_ptr<SynthParams> params_;
  std::unique_ptr<core::SynthPlugin> plugin_;
};

}  // namespace qlr::app
