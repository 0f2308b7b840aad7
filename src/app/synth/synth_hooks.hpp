#pragma once
// The synthesizer as both deliverables drive it: the parameter set served to the host, and the
// plug-in object initialised, reset and rendered through the framework's hooks.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/synth_plugin.hpp"
#include "engine/engine_message.hpp"
#include "framework/clap/param_set_hooks.hpp"
#include "framework/params/saved_state.hpp"
#include "gui/shell/central_layout.hpp"
#include "params/synth_params.hpp"

namespace qlr::app {

/// The editor's panels as both deliverables show them: the chrome with the Codex's pages. [main-thread]
ShellPanels editor_panels();

struct RestoreRollback;
struct RestoreLine;
struct ReadingSave;
struct EditedFields;
struct PreparedSound;

/// A large restored sound's saved text as the state its restore was given holds it: still escaped, and
/// the whole state kept with it.
struct SavedSoundText {
  framework::StateText given;
  framework::EscapedField at;
  bool empty() const noexcept { return given.empty(); }
  /// The sound's text, unescaped. Running out of memory throws. [thread-safe]
  std::string text() const { return framework::escaped_field_text(at.in(given.view())); }
};

/// A sound on its way to the engine: a restored one read from its saved text, then the banks of its
/// wavetables built. What is more than a moment's work runs on the instance's one reading thread, so
/// that no restore, activation or save on the host's main thread waits for it.
struct SoundJob {
  /// A restored sound's saved text (empty for a small one, read at its restore; a large one's is let go
  /// once it has read).
  std::shared_ptr<const SavedSoundText> text;
  /// What a save writes while a large restored sound is still being read; taken away (and returned) once
  /// it has read, or once a later restore has overtaken it. [thread-safe]
  std::shared_ptr<const ReadingSave> reading_save() const;
  void set_reading_save(std::shared_ptr<const ReadingSave> save);
  std::shared_ptr<const ReadingSave> take_reading_save();
  /// A small sound, read on the restoring thread before its restore raises the generation.
  std::optional<QuilloraState> parsed;
  /// The state generation its restore made (0 for an activation's sound): a sound of the editor's made
  /// after it stays.
  std::uint64_t generation = 0;
  /// The fields the editor edits as they were at the restore: an edit made while the sound is read
  /// goes into it.
  std::shared_ptr<const EditedFields> edit_base;
  /// The restored sound still being read when this one's restore came: when this sound does not read,
  /// that one is the sound there is, and this job reads it first (or waits for its read).
  std::shared_ptr<SoundJob> overtaken;
  /// The sound as the engine gets it, once read.
  std::unique_ptr<QuilloraState> state;
  /// The sound a restored one replaced in the parameter set, kept until its banks are built: it is put
  /// back when they cannot be.
  std::optional<QuilloraState> replaced;
  engine::SoundBanks banks;
  /// The oscillator groups' values the sound was made with.
  std::array<core::OscParamsSnapshot, core::OSC_GROUPS> osc_values;
  /// The sound is read (and in the parameter set when it read); then it is complete, banks and all.
  std::atomic<bool> read{false};
  std::atomic<bool> done{false};
  /// The engine has it. [set on the audio thread]
  std::atomic<bool> installed{false};

 private:
  mutable std::mutex reading_save_mutex_;
  std::shared_ptr<const ReadingSave> reading_save_;  ///< guarded by reading_save_mutex_
};

class SynthHooks : public fw::clap::ParamSetHooks {
 public:
  /// Builds the plug-in object over `params`. [main-thread]
  explicit SynthHooks(std::shared_ptr<SynthParams> params);
  /// Returns at once: a sound still being read ends on the instance's reading thread. [main-thread]
  ~SynthHooks() override;

  /// Initialises the plug-in object; its sound goes in through take_activation_state as a restored one
  /// does: a restored sound still on its way is the one it sends, and banks that take more than a moment
  /// are built on the reading thread. [main-thread]
  uint32_t activate(double sample_rate, uint32_t min_frames, uint32_t max_frames, bool offline) override;
  std::unique_ptr<fw::PreparedState> take_activation_state() override;
  void reset() noexcept override;
  void process(const fw::SubBlock& block) noexcept override;
  uint32_t tail_samples() const noexcept override { return plugin_->plugin_tail_samples(); }
  /// The editor over this plug-in object, its parameter set and its engine. [main-thread]
  std::unique_ptr<Editor> make_editor() override;
  /// Writes the saved state with the oscillator groups' host values in its sound; while a restored sound
  /// is still being read, its sound is the text it was restored from. [main-thread]
  bool save_state(framework::ByteSink& sink) override;
  /// Restores a saved state; the oscillator groups' restored host values win over the restored sound's
  /// QUICK set, and the restored sound raises the set's state generation, so that an open editor takes
  /// it instead of writing its own patch over it. A large sound is read, and its banks built, on the
  /// reading thread, which takes the newest restore first and leaves behind the older ones it makes
  /// needless; the engine gets it from the next activation. A state without a sound (or with one that
  /// does not read) keeps the sound there is, an earlier restore's still being read included; a small
  /// sound that cannot get its memory fails the restore. [main-thread]
  bool load_state(framework::ByteSource& source) override;
  /// Restores a saved state while blocks may render: the values, the look and the size are applied
  /// here; a large sound is read, and its banks built, on the reading thread, and the restored sound
  /// waits for install_state until it is complete. The blocks before it keep playing the outgoing sound
  /// with its values (offline, the next block waits for it). A restore that fails after its first
  /// change puts every value back and throws. [main-thread]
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
  /// Applies a state that has read from the text `given` but for its sound, which the job returned
  /// reads (keeping `given`, where a large sound's text was left escaped), and marks the sound as the
  /// plug-in's to send. A state that brings no sound while an earlier restored sound is still being read
  /// returns that one's job: it stays the sound to come. [main-thread]
  std::shared_ptr<SoundJob> apply_restored(framework::ReadSavedState& read, framework::StateText& given);

  /// Runs the job: here when it is a moment's work, else on the reading thread. [main-thread]
  void start_sound_job(std::shared_ptr<SoundJob> job);
  /// Puts back what a failed restore changed. [main-thread]
  void roll_back(const std::vector<framework::ParamIdEntry>& table, RestoreRollback rollback);

  std::shared_ptr<SynthParams> params_;
  std::unique_ptr<core::SynthPlugin> plugin_;
  /// The sound of the last restore, until the engine has it.
  std::shared_ptr<SoundJob> restored_;
  std::unique_ptr<PreparedSound> activation_sound_;
  std::shared_ptr<RestoreLine> line_;
};

/// Waits for the reading threads that destroyed plug-in objects left, each ending once what it reads is
/// in; for the library's deinit, which a host calls before it unloads the library and outside the
/// loader's lock. The library's unloading still waits for any started after. [main-thread]
void finish_restore_reads();

}  // namespace qlr::app
