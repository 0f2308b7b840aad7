#pragma once
// The control rows of one oscillator: wave and morph, pitch (FREQ knob or readout, OCTAVE, FINE,
// OFFSET), unison (VOICES, SPREAD, DETUNE), mix (GAIN, PAN), phase (PHASE and its L / R / L+R target),
// the delays with their link, and the frequency-follow rows (mode and target lists, VALUE, Δ Hz, the
// ORRERY presets with the XY-figure line, and the two "✕" buttons of the link pages).
//
// Every knob row runs one procedure over one table (kKnobRows): read the setting from working_osc, draw
// the film-strip knob, apply a change through apply_gui_quick_change(_with_host), register with the
// modulation overlay, and show the META gem. The sections of the oscillator drawer decide which rows
// appear and where; these functions draw at the layout cursor. [main-thread]

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/quick_change.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/sound/row_context.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

// ---- The knob table ----

/// The knob rows that follow the procedure from a table.
enum class KnobRowId : std::uint8_t {
  Fine,
  Offset,
  Morph,
  Gain,
  Pan,
  Phase,
  Delay,
  DelayLeft,
  DelayRight,
  MathValue,
  BeatHz,
};

/// One knob row: what it shows, the field it edits, how a change is built and routed, where the
/// modulation overlay rings it and which META gem group it carries.
struct KnobRowSpec {
  KnobRowId id;
  std::string_view label;
  float min, max;
  float double_click;
  int accent_slot;
  engine::QuickKind kind;
  bool host;                                   // through apply_gui_quick_change_with_host
  std::optional<std::uint8_t> destination;     // oscillator destination index d (osc × 12 + d)
  std::optional<OverrideField> gem;
  float (*read)(const OscConfig&);             // the shown value
  engine::QuickChange (*change)(const OscConfig&, float);  // the change for a new value
};

/// Oscillator modulation destination indices.
namespace mod_dest {
inline constexpr std::uint8_t kGain = 0, kWtPos = 1, kPitch = 2, kDelay = 3, kPhase = 4, kPan = 5, kDetune = 6,
                              kSpread = 7, kOffset = 8, kFmDepth = 9, kAmDepth = 10;
}

/// The destination number of an oscillator's destination index.
constexpr std::uint32_t osc_destination(std::uint64_t osc, std::uint8_t index) {
  return static_cast<std::uint32_t>(osc * 12 + index);
}

extern const std::array<KnobRowSpec, 11> kKnobRows;
const KnobRowSpec& knob_row_spec(KnobRowId id);

/// The value the overlay is given for a knob value: its place in the knob's range, 0..1.
float knob_normalized(const KnobRowSpec& spec, float value);

/// The knob-row procedure for one table row; `enabled` false draws it dimmed and ignores input.
Response knob_row(GuiContext& gui, const RowContext& row, KnobRowId id, bool enabled = true);

// ---- Wave, pitch and unison ----

/// WAVE: the wave selector with its META group gem and "WAVE" caption; a step from its arrows or wheel
/// moves through the combined list.
void wave_row(GuiContext& gui, const RowContext& row);
/// MORPH is enabled only over a custom slot holding at least two 2048-sample frames.
bool morph_enabled(const GuiState& state, std::uint64_t osc);
Response morph_row(GuiContext& gui, const RowContext& row);

/// The key FREQ reads and double-clicks to: 69 in FIXED, else the selected key.
std::uint8_t freq_key(const RowContext& row);
/// The key table's frequency of the FREQ key for the oscillator.
double table_frequency(const GuiState& state, std::uint64_t osc, std::uint8_t key);
Response freq_knob(GuiContext& gui, const RowContext& row);

/// The read-only FREQ of KEYS: its text and point size.
struct FreqReadoutText {
  std::string text;
  float size = 9.0f;
};
FreqReadoutText freq_readout_text(double hz, std::uint8_t decimals);
inline constexpr std::string_view kFreqReadoutHover =
    "In KEYS the keyboard drives the pitch (tuning table). Lock it with Osc Fixed to dial a frequency.";
Response freq_readout(GuiContext& gui, const RowContext& row);

/// The OCTAVE box text ("+1", "0", "-3") and whether it uses the muted colour.
std::string octave_text(std::int32_t n);
/// The stepper's proposals of one frame (left arrow, wheel, right arrow, in this order; the last wins),
/// each from the value at the start of the frame: the new value, or nothing.
std::optional<std::int32_t> octave_proposal(std::int32_t n, std::int32_t min, std::int32_t max, bool left_clicked,
                                            float wheel, bool box_hovered, bool right_clicked);
std::optional<std::int32_t> octave_stepper(GuiContext& gui, std::int32_t n, std::int32_t min, std::int32_t max);
std::optional<std::int32_t> octave_meta_row(GuiContext& gui, std::int32_t n, std::int32_t min, std::int32_t max);
void octave_cell(GuiContext& gui, const RowContext& row);

Response fine_knob(GuiContext& gui, const RowContext& row);
Response offset_knob(GuiContext& gui, const RowContext& row);

void unison_voices_field(GuiContext& gui, const RowContext& row, ImVec2 cell);
void unison_spread_field(GuiContext& gui, const RowContext& row, ImVec2 cell);
void unison_detune_field(GuiContext& gui, const RowContext& row, ImVec2 cell);
/// A caption under a field: 8 pt, muted.
void field_caption(GuiContext& gui, std::string_view text);

// ---- Mix, phase and delay ----

Response gain_knob(GuiContext& gui, const RowContext& row);
Response pan_knob(GuiContext& gui, const RowContext& row);
Response phase_knob(GuiContext& gui, const RowContext& row);
Response delay_knob(GuiContext& gui, const RowContext& row);
Response delay_left_knob(GuiContext& gui, const RowContext& row);
Response delay_right_knob(GuiContext& gui, const RowContext& row);
/// "L", "R", "L+R": a click applies the target, also when it is the current one.
void phase_target_chips(GuiContext& gui, const RowContext& row);
/// The link between the two delays. Unlinking first starts the right delay where the common one was.
void delay_link_toggle(GuiContext& gui, const RowContext& row);
inline constexpr std::string_view kLinkedHover = "One delay for both channels. Click to unlink L and R.";
inline constexpr std::string_view kUnlinkedHover = "Independent L / R delays. Click to re-link them (R follows L).";
Response delay_link_glyph(GuiContext& gui, bool linked, Rgba8 accent);
/// The two rings of the glyph: centre offset of each ring (2.6 linked, 4.4 apart).
float delay_link_ring_offset(bool linked);
void matrix_depth_caption(GuiContext& gui);

// ---- Frequency follow ----

/// The mode list in its order (Ratio, Math, Bwe) and the target list of an oscillator (None, then the
/// other three).
struct FollowOption {
  std::string text;
  std::int32_t value;
};
std::array<FollowOption, 3> follow_mode_list();
std::array<FollowOption, 4> follow_target_list(std::uint64_t osc);
void follow_mode_options(GuiContext& gui, const RowContext& row);
void follow_target_options(GuiContext& gui, const RowContext& row);
Response math_value_knob(GuiContext& gui, const RowContext& row);
Response beat_hz_knob(GuiContext& gui, const RowContext& row);

struct OrreryPreset {
  std::string_view label;
  std::uint32_t num, den;
  std::string_view hover;
};
extern const std::array<OrreryPreset, 6> kOrreryPresets;
/// Whether a preset chip is lit: the stored ratio equals the preset's exactly.
bool orrery_selected(const OrreryPreset& preset, std::uint32_t num, std::uint32_t den);
/// "XY figure: n × d lobes (oscs on X and Y)" with 0 taken as 1 and the ratio reduced.
std::string xy_figure_text(std::uint32_t num, std::uint32_t den);
void orrery_presets(GuiContext& gui, const RowContext& row);
void orrery_block(GuiContext& gui, const RowContext& row);

/// The BINAURAL page's "✕": ends the follow (mode None).
void remove_binaural_button(GuiContext& gui, const RowContext& row);
/// The link editor's "✕": writes 0 into the selected-link holder.
void link_close_button(GuiContext& gui, std::uint64_t& selected_link);

}  // namespace qlr
