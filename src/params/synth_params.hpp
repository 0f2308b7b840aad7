#pragma once
// The synthesizer's host-visible parameter set: four oscillator groups, 135 top-level parameters, and
// the members that are not parameters but travel with the host's project (the editor window size, the
// persisted engine state and the visual settings) plus the engine-state revision counter.
//
// The set is built once, with every parameter at its default, and shared by the plug-in object, the
// framework's wrapper, the audio thread and the editor. It never moves, so the references in its id
// table stay valid as long as the set. Parameter values are atomic and read without locks; the engine
// state and visual settings sit behind read-write locks that the audio thread never takes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/params/editor_window_state.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "params/choices.hpp"
#include "params/osc_params.hpp"
#include "params/rw_locked.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

using framework::BoolParam;
using framework::EnumParam;
using framework::FloatParam;
using framework::IntParam;

/// The editor window size of a new set.
inline constexpr framework::WindowSize DEFAULT_EDITOR_SIZE{1180, 760};
/// Number of host parameters: 52 oscillator entries and 135 top-level ones.
inline constexpr std::size_t PARAMETER_COUNT = 187;

/// ENV 1, the oscillators' volume envelope (no on switch). Times in ms, sustain a level 0..1,
/// curves -1..1.
struct AmpEnvParams {
  FloatParam attack, decay, sustain, release, curve_a, curve_d, curve_r;
};

/// ENV 2 to ENV 4, the modulation envelopes.
struct ModEnvParams {
  BoolParam on;
  FloatParam attack, decay, sustain, release, curve_a, curve_d, curve_r;
};

/// LFO 1 to LFO 3. `morph` stands apart in the host order, after the mode switches.
struct LfoParams {
  BoolParam on;
  EnumParam shape;  ///< LfoShape
  FloatParam rate;  ///< Hz, when sync is off
  BoolParam sync;
  IntParam numerator;
  IntParam denominator;
  EnumParam note;  ///< SyncNoteKind
  FloatParam phase;
  BoolParam retrigger;
  BoolParam invert;
  FloatParam morph;
};

class SynthParams final : public framework::ParamSet {
 public:
  /// A new set with every default: use params_default(), which shares it.
  SynthParams();
  SynthParams(const SynthParams&) = delete;
  SynthParams& operator=(const SynthParams&) = delete;

  // ---- Members that are not parameters ----
  /// The editor window size, persisted as "editor-state"; shared with the framework's editor.
  std::shared_ptr<framework::EditorWindowState> editor_state;
  /// The persisted engine state ("plugin-state").
  RwLocked<QuilloraState> engine_state;
  /// Raised by one (sequentially consistent) whenever the editor replaces engine_state or hands over
  /// new settings; the per-frame editor update copies engine_state when it changes. Reading persisted
  /// fields leaves it; the plug-in's host restore raises it once the fields are written.
  std::atomic<std::uint64_t> state_revision{0};
  /// The same counter under the names that the preset loader, the importers and the editor use.
  std::atomic<std::uint64_t>& state_generation = state_revision;
  std::atomic<std::uint64_t>& preset_generation = state_revision;
  /// Held by whoever checks the generation and then sends a sound to the engine off the editor's frame
  /// (the sound a closed editor leaves waiting for its banks), and by a restore while it raises the
  /// generation: a sound of an older generation never reaches the engine after the restored one.
  std::mutex sound_handover;
  /// The persisted look ("visual-settings").
  RwLocked<VisualSettings> visual_settings;

  // ---- Parameters, in host order (except the LFO morphs, which follow "meta-mode") ----
  std::array<OscParams, OSC_PARAM_GROUPS> oscillators;  ///< element n-1 is oscillator n

  FloatParam volume;  ///< linear gain, -60 dB .. +6 dB, smoothed
  AmpEnvParams env1;
  std::array<ModEnvParams, 3> mod_envs;  ///< ENV 2, ENV 3, ENV 4
  std::array<LfoParams, 3> lfos;

  BoolParam fx_bypass;
  BoolParam filter_on;
  EnumParam filter_kind;  ///< FilterType
  FloatParam filter_cutoff;
  FloatParam filter_res;

  BoolParam chorus_on;
  BoolParam chorus_previs;
  FloatParam chorus_rate;
  FloatParam chorus_depth;
  FloatParam chorus_mix;

  BoolParam reverb_on;
  FloatParam reverb_size;
  FloatParam reverb_damp;
  FloatParam reverb_width;
  FloatParam reverb_mix;
  FloatParam reverb_predelay;
  FloatParam reverb_move;
  FloatParam reverb_lowcut;
  BoolParam reverb_previs;

  BoolParam delay_on;
  FloatParam delay_mix;
  FloatParam delay_time;
  BoolParam delay_sync;
  IntParam delay_den;
  EnumParam delay_note;  ///< SyncNoteKind
  FloatParam delay_feedback;
  BoolParam delay_pingpong;
  FloatParam delay_width;
  FloatParam delay_offset;
  FloatParam delay_color;
  FloatParam delay_diffusion;
  BoolParam delay_freeze;
  FloatParam delay_duck;
  FloatParam delay_mod_rate;
  FloatParam delay_mod_depth;
  FloatParam delay_inertia;
  BoolParam delay_repitch;
  BoolParam delay_previs;

  FloatParam size_scale;      ///< plate size, cm
  FloatParam size_liquid;     ///< vessel size, cm
  EnumParam plate_shape;      ///< PlateShape
  EnumParam container_shape;  ///< PlateShape
  FloatParam plate_rotation;  ///< degrees
  FloatParam excite_x;
  FloatParam excite_y;
  FloatParam excite_focus;
  EnumParam substance_type;           ///< Substance
  EnumParam liquid_engine;            ///< LiquidEngine
  EnumParam liquid_rheology;          ///< Rheology
  EnumParam plate_rig;                ///< PlateRig
  FloatParam membrane_density;        ///< kg/m³
  FloatParam membrane_thickness;      ///< mm
  FloatParam membrane_tension;        ///< N/m
  FloatParam membrane_elasticity;     ///< GPa
  FloatParam liquid_density;          ///< g/cm³
  FloatParam liquid_viscosity;        ///< mPa·s
  FloatParam liquid_surface_tension;  ///< mN/m
  FloatParam liquid_refraction_index;
  FloatParam liquid_depth;  ///< mm

  BoolParam tone_on;
  FloatParam tone;  ///< spectral tilt, 0.5 neutral

  FloatParam mix;     ///< audible output level, smoothed
  FloatParam excite;  ///< visual channels' gain, -24 dB .. +24 dB, smoothed
  BoolParam audio_mute;
  BoolParam out_limiter;
  BoolParam fixed_mode;
  BoolParam meta_mode;

  FloatParam viva_amount;
  BoolParam viva_on;
  FloatParam viva_drift;

  // ---- The framework's parameter-set interface ----
  std::vector<framework::ParamIdEntry> parameter_id_table() override;
  framework::PersistedFieldMap save_persisted_fields() override;
  void load_persisted_fields(const framework::PersistedFieldMap& fields) override;

  /// [audio-thread] Puts the smoothers of every float parameter at their current values for a sample rate.
  void reset_smoothers(float sample_rate) noexcept;
};

/// [main-thread] Builds a new set with every default.
std::shared_ptr<SynthParams> params_default();

/// [main-thread] The set's id table: the four oscillator groups, then the 135 top-level parameters.
std::vector<framework::ParamIdEntry> parameter_id_table(SynthParams& params);
/// [main-thread] Appends the four groups' entries with ids "<id>_<n>" and group paths "Oscillator <n>".
void collect_osc_parameter_ids(SynthParams& params, std::vector<framework::ParamIdEntry>& out);

/// The keys of the persisted fields.
inline constexpr std::string_view EDITOR_STATE_KEY = "editor-state";
inline constexpr std::string_view PLUGIN_STATE_KEY = "plugin-state";
inline constexpr std::string_view VISUAL_SETTINGS_KEY = "visual-settings";

}  // namespace qlr
