#pragma once
// The synthesizer as both deliverables drive it: the parameter set served to the host, and the
// plug-in object initialised, reset and rendered through the framework's hooks.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/synth_plugin.hpp"
#include "engine/engine_message.hpp"
#include "framework/clap/param_set_hooks.hpp"
#include "gui/shell/central_layout.hpp"
#include "params/synth_params.hpp"

namespace qlr::app {

/// The editor's panels as both deliverables show them: the chrome with the Codex's pages. [main-thread]
ShellPanels editor_panels();

struct RestoreRollback;
struct PreparedSound;

/// A restored sound whose banks a thread of their own builds: the sound is read until `done`.
struct SoundBankJob {
  std::unique_ptr<QuilloraState> state;
  engine::SoundBanks banks;
  std::atomic<bool> done{false};
};

class SynthHooks : public fw::clap::ParamSetHooks {
 public:
  /// Builds the plug-in object over `params`. [main-thread]
  explicit SynthHooks(std::shared_ptr<SynthParams> params);
  /// Waits for the bank builds still running. [main-thread]
  ~SynthHooks() override;

  /// Initialises the plug-in object; a sound with wavetables goes in through take_activation_state as a
  /// restored one does, its banks built on a thread of their own when the host renders offline.
  /// [main-thread]
  uint32_t activate(double sample_rate, uint32_t min_frames, uint32_t max_frames, bool offline) override;
  std::unique_ptr<fw::PreparedState> take_activation_state() override;
  void reset() noexcept override;
  void process(const fw::SubBlock& block) noexcept override;
  /// The editor over this plug-in object, its parameter set and its engine. [main-thread]
  std::unique_ptr<Editor> make_editor() override;
  /// Writes the saved state with the oscillator groups' host values in its sound. [main-thread]
  bool save_state(framework::ByteSink& sink) override;
  /// Restores a saved state; the oscillator groups' restored host values win over the restored sound's
  /// QUICK set, and the restored sound raises the set's state generation, so that an open editor takes
  /// it instead of writing its own patch over it; the engine gets it, with its banks, from the next
  /// activation. [main-thread]
  bool load_state(framework::ByteSource& source) override;
  /// Restores a saved state while blocks may render: everything is read and applied here, the banks of
  /// the sound's wavetables are built (on a thread of their own when the host renders offline), and the
  /// restored sound waits for install_state once they are; the blocks before it keep playing the outgoing
  /// sound's values. A restore that fails after its first change puts every value back and throws.
  /// [main-thread]
  bool load_state_while_active(framework::ByteSource& source,
                               std::unique_ptr<fw::PreparedState>& prepared) override;
  /// Hands the restored sound, with its banks, to the engine (a whole-sound message: crossfaded when voices
  /// sound) and sends the oscillator values set since the sound was made after it; the output path (the
  /// limiter and its look-ahead) runs on untouched. [audio-thread]
  void install_state(fw::PreparedState& prepared) noexcept override;

  core::SynthPlugin& plugin() noexcept { return *plugin_; }
  SynthParams& params() noexcept { return *params_; }
  const std::shared_ptr<SynthParams>& params_shared() const noexcept { return params_; }

 protected:
  /// Runs when a restore while active has made every change but the bank build; a failure here is one
  /// the restore recovers from (tests make it throw). [main-thread]
  virtual void restore_staged();

 private:
  struct BankBuild {
    std::thread thread;
    std::shared_ptr<SoundBankJob> job;
  };

  /// Applies a state that has read and marks its sound as the plug-in's to send. [main-thread]
  void apply_restored(const framework::ReadSavedState& read);
  /// Builds the job's banks on a thread of their own, or with `here` (or nothing to build) on this
  /// one. [main-thread]
  void start_bank_build(std::shared_ptr<SoundBankJob> job, bool here);
  /// Puts back what a failed restore changed. [main-thread]
  void roll_back(const std::vector<framework::ParamIdEntry>& table, RestoreRollback rollback);

  std::shared_ptr<SynthParams> params_;
  std::unique_ptr<core::SynthPlugin> plugin_;
  std::vector<BankBuild> bank_builds_;
  std::unique_ptr<PreparedSound> activation_sound_;
  bool offline_ = false;  ///< the host renders offline, as of the last activation
};

}  // namespace qlr::app
