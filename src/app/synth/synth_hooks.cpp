#include "app/synth/synth_hooks.hpp"

#include <stdexcept>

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

/// A restored sound on its way to the engine, with the banks of its wavetables.
struct PreparedSound final : fw::PreparedState {
  /// The restore's number, from plugin_begin_restore.
  std::uint64_t number = 0;
  engine::EngineMessage message;
  /// The oscillator groups' values the sound was made from.
  std::array<core::OscParamsSnapshot, core::OSC_GROUPS> osc_values;
};

/// Brings the persisted sound's QUICK set in line with the oscillator groups' host values.
void sync_persisted_sound(SynthParams& params) {
  write_host_osc_values(params, params.engine_state.write()->quick);
}

}  // namespace

SynthHooks::SynthHooks(std::shared_ptr<SynthParams> params)
    : ParamSetHooks(*params, VERSION), params_(params) {
  auto plugin = core::SynthPlugin::create(plugin_params(params_));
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
  plugin_->plugin_initialize(core::AudioLayout{false}, core::BufferConfig{rate, !offline}, context);
  plugin_->message_sender()->mark_sound_sent(generation);
  return context.latency_samples;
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
  // takes it into its patch and sends nothing.
  plugin_->message_sender()->mark_sound_sent(params_->state_generation.fetch_add(1) + 1);
}

bool SynthHooks::load_state(framework::ByteSource& source) {
  Result<framework::ReadSavedState> read = framework::parse_saved_state(source);
  if (!read) return false;
  apply_restored(read.value());
  return true;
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
  auto sound = std::make_unique<PreparedSound>();
  sound->number = plugin_->plugin_begin_restore();
  apply_restored(read.value());
  // Read before the sound is copied: a value set after this (the host's flush before the next block,
  // an edit) reaches the engine as a change record once the sound is in place.
  sound->osc_values = plugin_->plugin_osc_snapshots();
  auto state = std::make_unique<QuilloraState>(quillora_state_clone(*params_->engine_state.read()));
  engine::SoundBanks banks = engine::build_sound_banks(*state);
  sound->message = engine::msg::ReloadFullState{std::move(state), std::move(banks)};
  // What an initialisation reads from disk is read here, off the audio thread.
  const files::Prefs prefs = files::load_prefs();
  updates::update_check_at_start(prefs);
  plugin_->engine_shared()->bend_semitones.store(static_cast<float>(prefs.bend_range),
                                                 std::memory_order_relaxed);
  prepared = std::move(sound);
  return true;
}

void SynthHooks::install_state(fw::PreparedState& prepared) noexcept {
  // Messages sent before the restore (an activation's sound, the editor's edits) come first, as in the
  // drain the block would run; then the engine takes the sound out of the message, and what it
  // replaces goes back through its return queue to be freed off the audio thread.
  core::drain_engine_messages(plugin_->engine());
  auto& sound = static_cast<PreparedSound&>(prepared);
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
