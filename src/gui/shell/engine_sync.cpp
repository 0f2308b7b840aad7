#include "gui/shell/engine_sync.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "engine/quick_change.hpp"
#include "engine/wavetable.hpp"
#include "gui/shell/host_sync.hpp"
#include "gui/shell/patch_record.hpp"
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
  const QuilloraState previous_patch = std::exchange(state.patch, clone_patch_record(engine_bound));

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
      if (messages) apply_gui_quick_change(state, import->osc, change, *messages, switches.fixed_mode,
                                           switches.meta_editing);
      engine_bound.quick = state.patch.quick;
      engine_bound.custom_keys = state.patch.custom_keys;
    }
  }

  // A sound the plug-in sends itself (a host restore, an activation) reaches the engine once, from there.
  if (messages && !messages->sound_sent(generation)) {
    // The worker that loaded the sound built its new banks; a slot whose table stays keeps the engine's.
    std::optional<engine::SoundBanks> built = take_sound_banks(&params, generation);
    engine::SoundBanks banks = built ? std::move(*built) : engine::SoundBanks{};
    if (!built) {
      // A sound made here (an undo step, a roll, a reset): only a table that changed needs a bank.
      for (std::size_t k = 0; k < CUSTOM_WAVE_COUNT; ++k) {
        if (holds_whole_frames(engine_bound.custom_wavetables[k]) &&
            engine_bound.custom_wavetables[k] != previous_patch.custom_wavetables[k])
          banks.osc[k] = engine::build_wavetable_bank(*engine_bound.custom_wavetables[k]);
      }
      for (std::size_t k = 0; k < LFO_WAVE_COUNT; ++k) {
        if (holds_whole_frames(engine_bound.lfo_wavetables[k]) &&
            engine_bound.lfo_wavetables[k] != previous_patch.lfo_wavetables[k])
          banks.lfo[k] = engine::build_wavetable_bank(*engine_bound.lfo_wavetables[k]);
      }
    }
    push(messages, engine::msg::ReloadFullState{std::make_unique<QuilloraState>(std::move(engine_bound)),
                                                std::move(banks)});
  }

  resync_host_oscillators(gestures, params, state);
}

/// Copies the editor's edits into the persisted state, the names the tables were applied with included;
/// wavetables, their names and paths are written there by the workers that load them.
void push_edits(SynthParams& params, GuiState& state) {
  state.patch_changed = false;
  state.undo_dirty = true;
  auto persisted = params.engine_state.write();
  persisted->quick = state.patch.quick;
  persisted->custom_keys = state.patch.custom_keys;
  persisted->tuning = state.patch.tuning;
  persisted->tuning_label = state.patch.tuning_label;
  persisted->base_freq = state.patch.base_freq;
  persisted->base_note = state.patch.base_note;
  persisted->mod_matrix = state.patch.mod_matrix;
  persisted->lfo_mode = state.patch.lfo_mode;
}

}  // namespace

bool holds_whole_frames(const std::optional<SampleList>& samples) {
  return engine::holds_bank_samples(samples);
}

void resync_host_oscillators(framework::ParamGestures& gestures, SynthParams& params, GuiState& state) {
  push_osc_params_to_host(gestures, params, state);
  state.host_osc_snapshot = read_all_osc_host_values(params);
}

void engine_resync(framework::ParamGestures& gestures, SynthParams& params, core::EngineMessageSender* messages,
                   GuiState& state, FrameSwitches switches) {
  const std::uint64_t generation = params.state_generation.load();
  if (generation != state.seen_state_generation) {
    reload_generation(gestures, params, messages, state, switches, generation);
  } else if (state.patch_changed) {
    push_edits(params, state);
  }
  if (state.resync_osc_host) {
    state.resync_osc_host = false;
    resync_host_oscillators(gestures, params, state);
  }
}

void refill_working_osc(GuiState& state, bool meta_editing) {
  state.working_osc = meta_editing ? osc_set_for_key(state.patch, state.selected_key) : state.patch.quick;
}

void exchange_engine_shared(engine::EngineShared& shared, GuiState& state, bool meta_editing) {
  constexpr auto kRelaxed = std::memory_order_relaxed;
  for (std::size_t i = 0; i < kTelemetryCount; ++i) state.engine_telemetry[i] = shared.mod_sources[i].load(kRelaxed);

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
