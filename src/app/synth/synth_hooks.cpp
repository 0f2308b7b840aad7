#include "app/synth/synth_hooks.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/sound_sync.hpp"
#include "common/denormals.hpp"
#include "core/engine_messages.hpp"
#include "engine/engine_message.hpp"
#include "files/prefs.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "state/quillora_state.hpp"
#include "updates/update_check.hpp"

namespace qlr::app {

/// A restored sound on its way to the engine, with the banks of its wavetables, which a thread of
/// their own builds.
struct PreparedSound final : fw::PreparedState {
  /// The restore's number, from plugin_begin_restore.
  std::uint64_t number = 0;
  std::shared_ptr<SoundBankJob> job;
  /// Made at the install from the job's sound and banks.
  engine::EngineMessage message;
  /// The oscillator groups' values the sound was made from.
  std::array<core::OscParamsSnapshot, core::OSC_GROUPS> osc_values;

  bool ready() const noexcept override { return job->done.load(std::memory_order_acquire); }
  void wait_ready() const noexcept override { job->done.wait(false, std::memory_order_acquire); }
};

namespace {

core::PluginParams plugin_params(const std::shared_ptr<SynthParams>& set) {
  core::PluginParams p;
  p.set = set;
  p.editor_state = set->editor_state;
  // The plug-in object keeps the set alive for as long as it may call this. The engine plays what
  // the host's parameters show.
  p.copy_engine_state = [raw = set.get()] {
    QuilloraState state = quillora_state_clone(*raw->engine_state.read());
    write_host_osc_values(*raw, state.quick);
    return state;
  };
  return p;
}

/// Brings the persisted sound's QUICK set in line with the oscillator groups' host values.
void sync_persisted_sound(SynthParams& params) {
  write_host_osc_values(params, params.engine_state.write()->quick);
}

}  // namespace

/// What a restore changes before it can fail, kept to be put back when it does.
struct RestoreRollback {
  std::vector<float> values;  ///< every host parameter, in table order
  QuilloraState sound;
  VisualSettings look;
  framework::WindowSize editor_size;
};

namespace {

RestoreRollback capture_rollback(SynthParams& params, const std::vector<framework::ParamIdEntry>& table) {
  RestoreRollback r;
  r.values.reserve(table.size());
  for (const framework::ParamIdEntry& e : table) r.values.push_back(e.param->unmodulated_normalized());
  r.sound = quillora_state_clone(*params.engine_state.read());
  r.look = *params.visual_settings.read();
  if (params.editor_state) r.editor_size = params.editor_state->size();
  return r;
}

}  // namespace

SynthHooks::SynthHooks(std::shared_ptr<SynthParams> params)
    : ParamSetHooks(*params, VERSION), params_(params) {
  core::PluginParams plugin_set = plugin_params(params_);
  // An activation's sound with wavetables waits for its banks as a restored one does.
  plugin_set.take_sound_for_banks = [this](std::unique_ptr<QuilloraState> sound, std::uint64_t restore) {
    activation_sound_ = std::make_unique<PreparedSound>();
    activation_sound_->number = restore;
    activation_sound_->job = std::make_shared<SoundBankJob>();
    activation_sound_->job->state = std::move(sound);
  };
  auto plugin = core::SynthPlugin::create(std::move(plugin_set));
  if (!plugin) throw std::runtime_error(plugin.error());
  plugin_ = std::move(plugin).value();
  plugin_->set_overload_action(engine::shed_release_tails);
  // The first activation sends the sound the set starts with.
  plugin_->message_sender()->mark_sound_sent(params_->state_generation.load());
}

uint32_t SynthHooks::activate(double sample_rate, uint32_t, uint32_t, bool offline) {
  const float rate = static_cast<float>(sample_rate);
  params_->reset_smoothers(rate);
  core::InitContext context;
  // Read before the sound is copied: a worker's newer sound is still the editor's to send.
  const std::uint64_t generation = params_->state_generation.load();
  activation_sound_.reset();
  plugin_->plugin_initialize(core::AudioLayout{false}, core::BufferConfig{rate, !offline}, context);
  plugin_->message_sender()->mark_sound_sent(generation);
  offline_ = offline;
  if (activation_sound_) {
    activation_sound_->osc_values = plugin_->plugin_osc_snapshots();
    // As at a restore: off this thread when the first block can wait for them.
    start_bank_build(activation_sound_->job, !offline);
  }
  return context.latency_samples;
}

std::unique_ptr<fw::PreparedState> SynthHooks::take_activation_state() {
  return std::move(activation_sound_);
}

void SynthHooks::reset() noexcept {
  ScopedFlushToZero ftz;
  plugin_->plugin_reset();
}

void SynthHooks::process(const fw::SubBlock& block) noexcept {
  float* const channels[2] = {block.outputs[0], block.outputs[1]};
  core::ProcessBuffer buffer{std::span<float* const>(channels, 2), block.frames};
  core::ProcessContext context{block.events, block.transport, block.ends_block, block.block_frames};
  plugin_->plugin_process(buffer, context);
}

bool SynthHooks::save_state(framework::ByteSink& sink) {
  sync_persisted_sound(*params_);
  return ParamSetHooks::save_state(sink);
}

void SynthHooks::apply_restored(const framework::ReadSavedState& read) {
  framework::apply_read_saved_state(*params_, read);
  sync_persisted_sound(*params_);
  // The plug-in sends this sound to the engine itself (now, or at the next activation): the editor
  // takes it into its patch and sends nothing, and a sound a closed editor left to its bank builder
  // is not sent after it.
  std::lock_guard handover(params_->sound_handover);
  plugin_->message_sender()->mark_sound_sent(params_->state_generation.fetch_add(1) + 1);
}

bool SynthHooks::load_state(framework::ByteSource& source) {
  Result<framework::ReadSavedState> read = framework::parse_saved_state(source);
  if (!read) return false;
  const std::vector<framework::ParamIdEntry> table = params_->parameter_id_table();
  RestoreRollback rollback = capture_rollback(*params_, table);
  try {
    apply_restored(read.value());
  } catch (...) {
    roll_back(table, std::move(rollback));
    throw;
  }
  return true;
}

void SynthHooks::roll_back(const std::vector<framework::ParamIdEntry>& table, RestoreRollback rollback) {
  // The plug-in as it was: the values, the sound, the look and the size put back.
  for (std::size_t i = 0; i < table.size() && i < rollback.values.size(); ++i)
    table[i].param->set_normalized(rollback.values[i]);
  *params_->engine_state.write() = std::move(rollback.sound);
  *params_->visual_settings.write() = rollback.look;
  if (params_->editor_state) params_->editor_state->set_size(rollback.editor_size);
  // The editor takes the sound back into its patch; the engine never had the restored one.
  std::lock_guard handover(params_->sound_handover);
  plugin_->message_sender()->mark_sound_sent(params_->state_generation.fetch_add(1) + 1);
}

void SynthHooks::restore_staged() {}

void SynthHooks::start_bank_build(std::shared_ptr<SoundBankJob> job, bool here) {
  // Builds that have ended are joined here, on the way.
  std::erase_if(bank_builds_, [](BankBuild& b) {
    if (!b.job->done.load(std::memory_order_acquire)) return false;
    b.thread.join();
    return true;
  });
  const auto build = [](SoundBankJob& j) noexcept {
    try {
      j.banks = engine::build_sound_banks(*j.state);
    } catch (...) {
      // Out of memory: the sound goes in without banks; its slots keep the banks the engine has.
      j.banks = engine::SoundBanks{};
    }
    j.done.store(true, std::memory_order_release);
    j.done.notify_all();
  };
  const auto has_tables = [](const auto& tables) {
    return std::any_of(tables.begin(), tables.end(),
                       [](const auto& t) { return engine::holds_bank_samples(t); });
  };
  if (here || !(has_tables(job->state->custom_wavetables) || has_tables(job->state->lfo_wavetables))) {
    build(*job);
    return;
  }
  try {
    bank_builds_.push_back({std::thread([job, build] { build(*job); }), job});
  } catch (const std::system_error&) {
    build(*job);  // no thread to be had: built here
  }
}

SynthHooks::~SynthHooks() {
  for (BankBuild& b : bank_builds_) b.thread.join();
}

bool SynthHooks::load_state_while_active(framework::ByteSource& source,
                                         std::unique_ptr<fw::PreparedState>& prepared) {
  prepared.reset();
  // Sounds the engine replaced at earlier restores come back to be freed here.
  plugin_->message_sender()->free_returned();
  // Everything is read and checked before a value changes; from the first value written the blocks
  // keep the outgoing sound's values until the restored sound replaces it.
  Result<framework::ReadSavedState> read = framework::parse_saved_state(source);
  if (!read) return false;
  const std::vector<framework::ParamIdEntry> table = params_->parameter_id_table();
  RestoreRollback rollback = capture_rollback(*params_, table);
  auto sound = std::make_unique<PreparedSound>();
  sound->number = plugin_->plugin_begin_restore();
  try {
    apply_restored(read.value());
    // Read before the sound is copied: a value set after this (the host's flush before the next block,
    // an edit) reaches the engine as a change record once the sound is in place.
    sound->osc_values = plugin_->plugin_osc_snapshots();
    sound->job = std::make_shared<SoundBankJob>();
    sound->job->state = std::make_unique<QuilloraState>(quillora_state_clone(*params_->engine_state.read()));
    // What an initialisation reads from disk is read here, off the audio thread.
    const files::Prefs prefs = files::load_prefs();
    updates::update_check_at_start(prefs);
    plugin_->engine_shared()->bend_semitones.store(static_cast<float>(prefs.bend_range),
                                                   std::memory_order_relaxed);
    restore_staged();
    // Rendering offline, the banks are built off this thread, the host's main thread, and the next
    // block waits for them. In real time the blocks cannot wait, and a note they play before the sound
    // is in place would sound the outgoing one: the banks are built here, their frames spread over
    // the bank build's threads.
    start_bank_build(sound->job, !offline_);
  } catch (...) {
    roll_back(table, std::move(rollback));
    // The blocks read the host's parameters again.
    plugin_->plugin_abandon_restore(sound->number);
    throw;
  }
  prepared = std::move(sound);
  return true;
}

void SynthHooks::install_state(fw::PreparedState& prepared) noexcept {
  // Messages sent before the restore (an activation's sound, the editor's edits) come first, as in the
  // drain the block would run; then the engine takes the sound out of the message, and what it
  // replaces goes back through its return queue to be freed off the audio thread.
  core::drain_engine_messages(plugin_->engine());
  auto& sound = static_cast<PreparedSound&>(prepared);
  sound.message = engine::msg::ReloadFullState{std::move(sound.job->state), std::move(sound.job->banks)};
  engine::apply_engine_message(plugin_->engine(), sound.message);
  plugin_->plugin_set_osc_baseline(sound.osc_values);
  plugin_->plugin_restore_installed(sound.number);
  // The output path keeps running: the limiter's look-ahead holds the last frames of the sound that is
  // fading out, and clearing it here would put a gap of its length into the output.
}

ShellPanels editor_panels() {
  CodexPages pages;
  pages[4] = tabulae_tab;
  ShellPanels panels = chrome_shell_panels(std::move(pages));
  panels.tuning_room = tuning_room_body;
  return panels;
}

std::unique_ptr<Editor> SynthHooks::make_editor() { return plugin_editor(*plugin_, editor_panels()); }

}  // namespace qlr::app
