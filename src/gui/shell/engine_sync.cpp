#include "gui/shell/engine_sync.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "engine/quick_change.hpp"
#include "engine/wavetable.hpp"
#include "gui/shell/host_sync.hpp"
#include "gui/state/patch_record.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "workers/load_handover.hpp"

namespace qlr {

namespace {

constexpr float kChokeFadeMs = 20.0f;
constexpr float kSmoothingMs = 20.0f;
constexpr float kRoughnessEase = 0.12f;

void push(core::EngineMessageSender* messages, engine::EngineMessage message) {
  if (messages) core::push_engine_message(*messages, std::move(message));
}

SoundBankWait& bank_wait(GuiState& state) {
  if (!state.bank_wait) state.bank_wait = std::make_shared<SoundBankWait>();
  return *state.bank_wait;
}

/// Forgets the sound that waits for its banks: a newer sound went to the engine.
void drop_waiting_sound(GuiState& state) {
  if (!state.bank_wait || !state.bank_wait->waiting) return;
  state.bank_wait->builder.cancel();
  state.bank_wait->waiting.reset();
  state.bank_wait->engine_tables = {};
}

/// Into `out`, the tables of whole frames whose banks the engine lacks: a table that differs from the
/// one the engine has in its slot, when no bank came built with the sound.
template <std::size_t N>
void unbuilt_tables(const std::array<std::optional<SampleList>, N>& tables,
                    const std::array<std::optional<SampleList>, N>& engine_has,
                    const std::array<std::unique_ptr<engine::WavetableBank>, N>& built,
                    std::array<std::optional<SampleList>, N>& out) {
  for (std::size_t k = 0; k < N; ++k) {
    if (!built[k] && holds_whole_frames(tables[k]) && tables[k] != engine_has[k]) out[k] = tables[k];
  }
}

/// The fields the editor edits; wavetables, their names and paths are written by the workers that load
/// them.
void copy_edited_fields(QuilloraState& to, const QuilloraState& from) {
  to.quick = from.quick;
  to.custom_keys = from.custom_keys;
  to.tuning = from.tuning;
  to.tuning_label = from.tuning_label;
  to.base_freq = from.base_freq;
  to.base_note = from.base_note;
  to.mod_matrix = from.mod_matrix;
  to.lfo_mode = from.lfo_mode;
}

/// Sends the whole sound with the banks its new tables need; when the engine lacks a bank that no worker
/// built, the tables go to the editor's bank builder and the sound waits for them.
void send_generation(SynthParams& params, core::EngineMessageSender& messages, GuiState& state,
                     std::uint64_t generation, QuilloraState sound, QuilloraState& previous_patch) {
  // The worker that loaded the sound built its new banks; a slot whose table stays keeps the engine's.
  std::optional<engine::SoundBanks> built = take_sound_banks(&params, generation);
  engine::SoundBanks banks = built ? std::move(*built) : engine::SoundBanks{};
  // The engine has the tables of the last sound sent: the previous patch's, unless that one still waits.
  const SoundBankWait* wait = state.bank_wait.get();
  const bool waiting = wait && wait->waiting;
  BankTables missing;
  unbuilt_tables(sound.custom_wavetables,
                 waiting ? wait->engine_tables.osc : previous_patch.custom_wavetables, banks.osc,
                 missing.osc);
  unbuilt_tables(sound.lfo_wavetables, waiting ? wait->engine_tables.lfo : previous_patch.lfo_wavetables,
                 banks.lfo, missing.lfo);
  if (missing.empty()) {
    drop_waiting_sound(state);
    core::push_engine_message(
        messages,
        engine::msg::ReloadFullState{std::make_unique<QuilloraState>(std::move(sound)), std::move(banks)});
    return;
  }
  SoundBankWait& builds = bank_wait(state);
  if (!builds.waiting) {
    builds.engine_tables.osc = std::move(previous_patch.custom_wavetables);
    builds.engine_tables.lfo = std::move(previous_patch.lfo_wavetables);
  }
  builds.waiting = SoundBankWait::Waiting{generation, std::make_unique<QuilloraState>(std::move(sound))};
  builds.builder.start(generation, std::move(missing), std::move(banks));
}

/// The wait of the sound that waits for its banks while that sound is still the one to send; null when
/// there is none, or a newer generation overtook it (the frame that takes that one in sends it).
SoundBankWait* sendable_wait(const SynthParams& params, const core::EngineMessageSender* messages,
                             GuiState& state) {
  SoundBankWait* wait = state.bank_wait.get();
  if (!messages || !wait || !wait->waiting) return nullptr;
  const std::uint64_t generation = wait->waiting->generation;
  if (params.state_generation.load() != generation || messages->sound_sent(generation)) return nullptr;
  return wait;
}

/// Takes the waiting sound out of `wait`, ready to send.
std::unique_ptr<QuilloraState> take_waiting_sound(SoundBankWait& wait, const GuiState& state) {
  SoundBankWait::Waiting sent = std::move(*wait.waiting);
  wait.waiting.reset();
  wait.engine_tables = {};
  // The edits made meanwhile went to the engine as their own messages, before this sound: it keeps them.
  if (sent.edited || state.patch_changed) copy_edited_fields(*sent.sound, state.patch);
  return std::move(sent.sound);
}

/// Sends the sound that waits for its banks once they are built.
void send_built_sound(SynthParams& params, core::EngineMessageSender* messages, GuiState& state) {
  SoundBankWait* wait = sendable_wait(params, messages, state);
  if (!wait) return;
  std::optional<engine::SoundBanks> banks = wait->builder.take(wait->waiting->generation);
  if (!banks) return;
  push(messages, engine::msg::ReloadFullState{take_waiting_sound(*wait, state), std::move(*banks)});
}

/// Pulls the persisted state into the patch and sends it to the engine whole, with the banks of the
/// tables that changed.
void reload_generation(framework::ParamGestures& gestures, SynthParams& params,
                       core::EngineMessageSender* messages, GuiState& state, FrameSwitches switches,
                       std::uint64_t generation) {
  state.patch_changed = false;
  // A new sound (a preset, a forge roll, an import) is compared for an undo step like any edit.
  state.undo_dirty = true;
  state.seen_state_generation = generation;
  QuilloraState engine_bound = clone_patch_record(*params.engine_state.read());
  QuilloraState previous_patch = std::exchange(state.patch, clone_patch_record(engine_bound));

  if (const std::optional<std::uint8_t> lfo = state.pending_lfo_wavetable) {
    state.pending_lfo_wavetable.reset();
    if (*lfo < LFO_WAVE_COUNT && state.patch.lfo_wavetables[*lfo]) {
      constexpr auto kWave = static_cast<std::uint8_t>(LfoChaosMode::kWavetable);
      state.patch.lfo_mode[*lfo] = kWave;
      engine_bound.lfo_mode[*lfo] = kWave;
      push(messages, engine::msg::SetLfoChaos{*lfo, kWave});
      state.patch_changed = state.undo_dirty = state.unsaved_edits = true;
    }
  }

  if (state.nexus_demo) apply_nexus_demo_links(state.patch.quick);

  if (const std::optional<PendingWavImport> import = state.pending_wav_import) {
    state.pending_wav_import.reset();
    const std::uint64_t slot = import->slot;
    if (slot >= CUSTOM_WAVE_FIRST_KIND && slot < CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT &&
        state.patch.custom_wavetables[slot - CUSTOM_WAVE_FIRST_KIND]) {
      const auto change =
          engine::QuickChange::of_int(engine::QuickKind::kWavetable, static_cast<std::int64_t>(slot));
      if (messages)
        apply_gui_quick_change(state, import->osc, change, *messages, switches.fixed_mode,
                               switches.meta_editing);
      engine_bound.quick = state.patch.quick;
      engine_bound.custom_keys = state.patch.custom_keys;
    }
  }

  // The plug-in's own restores (a host's state load) leave the host's copy as it is; every other new
  // sound (an import, a load, the die, a drop, an undo step) is a change the host has to save.
  const bool restored = messages && messages->sound_sent(generation);
  (restored ? state.saved_state_watch.restored : state.saved_state_watch.changed) = true;
  if (messages) {
    if (messages->sound_sent(generation)) {
      // A sound the plug-in sends itself (a host restore, an activation) reaches the engine once, from
      // there, and replaces one that waits for its banks.
      drop_waiting_sound(state);
    } else {
      send_generation(params, *messages, state, generation, std::move(engine_bound), previous_patch);
    }
  }

  resync_host_oscillators(gestures, params, state);
}

/// Copies the editor's edits into the persisted state, the names the tables were applied with included.
void push_edits(SynthParams& params, GuiState& state) {
  state.patch_changed = false;
  state.undo_dirty = true;
  copy_edited_fields(*params.engine_state.write(), state.patch);
  if (state.bank_wait && state.bank_wait->waiting) state.bank_wait->waiting->edited = true;
  state.saved_state_watch.changed = true;
}

}  // namespace

bool holds_whole_frames(const std::optional<SampleList>& samples) {
  return engine::holds_bank_samples(samples);
}

void resync_host_oscillators(framework::ParamGestures& gestures, SynthParams& params, GuiState& state) {
  push_osc_params_to_host(gestures, params, state);
  state.host_osc_snapshot = read_all_osc_host_values(params);
}

void engine_resync(framework::ParamGestures& gestures, SynthParams& params,
                   core::EngineMessageSender* messages, GuiState& state, FrameSwitches switches) {
  const std::uint64_t generation = params.state_generation.load();
  if (generation != state.seen_state_generation) {
    reload_generation(gestures, params, messages, state, switches, generation);
  } else if (state.patch_changed) {
    push_edits(params, state);
  }
  send_built_sound(params, messages, state);
  if (state.resync_osc_host) {
    state.resync_osc_host = false;
    resync_host_oscillators(gestures, params, state);
  }
}

void send_waiting_sound(const std::shared_ptr<SynthParams>& params,
                        const std::shared_ptr<core::EngineMessageSender>& messages, GuiState& state) {
  SoundBankWait* wait = params ? sendable_wait(*params, messages.get(), state) : nullptr;
  if (!wait) return;
  const std::uint64_t generation = wait->waiting->generation;
  std::shared_ptr<QuilloraState> sound = take_waiting_sound(*wait, state);
  // No later frame sends it: the builder does, once the banks are built, unless a newer sound (a
  // restore, a sound of a window opened again) has gone to the engine meanwhile.
  wait->builder.deliver(generation, [params, messages, sound, generation](engine::SoundBanks banks) {
    std::lock_guard lock(params->sound_handover);
    if (params->state_generation.load() != generation || messages->sound_sent(generation)) return;
    push(messages.get(),
         engine::msg::ReloadFullState{std::make_unique<QuilloraState>(std::move(*sound)), std::move(banks)});
  });
}

void report_saved_state_changes(framework::ParamGestures& gestures, const SynthParams* params,
                                const framework::EditorWindowState* window, GuiState& state) {
  GuiState::SavedStateWatch& w = state.saved_state_watch;
  const VisualSettings look = params ? *params->visual_settings.read() : VisualSettings{};
  const framework::WindowSize size = window ? window->size() : framework::WindowSize{};
  bool changed = w.changed;
  if (w.seeded) changed = changed || !(look == w.look) || size.width != w.width || size.height != w.height;
  // A frame that took in the plug-in's own restore is the host's doing, whatever it changed.
  changed = changed && w.seeded && !w.restored;
  if (changed && !w.changing) gestures.mark_state_dirty();
  w.changing = changed;
  w.look = look;
  w.width = size.width;
  w.height = size.height;
  w.seeded = true;
  w.changed = w.restored = false;
}

void refill_working_osc(GuiState& state, bool meta_editing) {
  state.working_osc = meta_editing ? osc_set_for_key(state.patch, state.selected_key) : state.patch.quick;
}

void exchange_engine_shared(engine::EngineShared& shared, GuiState& state, bool meta_editing) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  for (std::size_t i = 0; i < kTelemetryCount; ++i)
    state.engine_telemetry[i] = shared.mod_sources[i].load(kRelaxed);

  for (std::size_t i = 0; i < LFO_WAVE_COUNT; ++i) {
    const std::uint8_t mode = state.patch.lfo_mode[i];
    if (mode < 1 || mode > 3) continue;  // DRUNK, PERLIN and LORENZ leave a trace
    LfoTrace& trace = state.lfo_traces[i];
    trace.values[trace.write_pos] = state.engine_telemetry[i];
    trace.write_pos = (trace.write_pos + 1) % LfoTrace::kLength;
  }

  state.roughness_smoothed += (shared.roughness.load(kRelaxed) - state.roughness_smoothed) * kRoughnessEase;

  shared.stack_mode.store(state.prefs.note_stack ? 1 : 0, kRelaxed);
  shared.choke_mode.store(state.prefs.note_choke ? 1 : 0, kRelaxed);
  shared.bend_semitones.store(static_cast<float>(state.prefs.bend_range), kRelaxed);
  shared.choke_ms.store(kChokeFadeMs, kRelaxed);
  state.limiter_reduction_db = shared.limiter_reduction_db.load(kRelaxed);
  shared.preset_fade_ms.store(state.prefs.preset_fade_ms, kRelaxed);
  shared.smoothing_ms.store(kSmoothingMs, kRelaxed);

  for (std::size_t k = 0; k < kMidiKeyCount; ++k)
    state.sounding_keys[k] = (shared.sounding_key_bits[k / 32].load(kRelaxed) >> (k % 32)) & 1u;

  // The key byte with the note-on counter above it: striking the last key again is a new note too.
  const std::uint32_t last = shared.last_key.load(kRelaxed);
  if (static_cast<std::int32_t>(last) != state.last_engine_note) {
    state.last_engine_note = static_cast<std::int32_t>(last);
    const std::uint32_t key = last & 0xFFu;
    if (state.key_detect_armed) {
      state.selected_key = static_cast<std::uint8_t>(key < 127 ? key : 127);
      if (meta_editing) refill_working_osc(state, true);
      state.key_detect_armed = false;
    }
  }
}

}  // namespace qlr
