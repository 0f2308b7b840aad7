#pragma once
// The forge: a whole new patch from fixed recipe tables and the editor's random generator — a WEAVE
// (a Lissajous figure of a simple ratio), a FIGURE (a Chladni figure whose frequency comes from the
// physics of the plate it also sets up) or an ENTRAIN drone (a carrier with a binaural beat or an
// isochronic pulse, shown on liquid). The patch replaces the current one as a loaded preset does.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/host_snapshot.hpp"
#include "state/quillora_state.hpp"

namespace qlr {
class SynthParams;
class GuiContext;
struct GuiState;
}  // namespace qlr

namespace qlr::canvas {

struct WeaveRecipe {
  std::string_view name, description;
  std::uint32_t a, b, c;
};
struct FigureRecipe {
  std::string_view name, description;
  std::uint32_t m, n;
  bool polar;
};
struct BeatBand {
  std::string_view name, band, description;
  float beat_hz;
};
struct CarrierTone {
  std::string_view name;
  double hz;
};
struct PlanetaryCarrier {
  std::string_view name, period;
  float hz;
};
struct SolfeggioCarrier {
  std::string_view name;
  float hz;
};

extern const std::array<WeaveRecipe, 10> weave_recipes;
extern const std::array<FigureRecipe, 10> figure_recipes;
extern const std::array<BeatBand, 10> beat_bands;
extern const std::array<CarrierTone, 11> house_pitches;
extern const std::array<PlanetaryCarrier, 10> planetary_carriers;
extern const std::array<SolfeggioCarrier, 9> solfeggio_carriers;
extern const std::array<std::string_view, 6> weave_name_words;
extern const std::array<std::string_view, 6> figure_name_words;
extern const std::array<std::string_view, 6> drone_name_words;

/// The editor thread's random generator, seeded from the operating system's random source.
std::mt19937_64& editor_random();
/// A whole number drawn uniformly in [low, high); an empty range ends the program.
std::uint64_t random_in_range(std::mt19937_64& gen, std::uint64_t low, std::uint64_t high);
/// True with probability p: the next 64-bit draw compared with p × 2^64.
bool random_bool(std::mt19937_64& gen, double p);

/// The candidate filters, each in table order. The figures of one kind (shape 1 the circular plate,
/// 0 the square one); the bands tagged exactly "theta", "alpha" or "delta"; the house pitches from 108
/// to 432 Hz, both included.
std::vector<const FigureRecipe*> figures_of_kind(std::span<const FigureRecipe> rows, std::uint8_t shape);
std::vector<const BeatBand*> calm_beat_bands(std::span<const BeatBand> rows);
std::vector<double> house_pitches_in_range(std::span<const CarrierTone> rows);
/// The 19 carriers of a drone: house, planetary and solfeggio tones within 90 … 400 Hz, in table order.
std::vector<double> drone_carriers();
/// "<word> <letter> <beat> · <carrier>".
std::string drone_name(std::uint64_t seed, std::string_view band, float beat_hz, double carrier_hz);

/// What one roll makes: the engine state, the host settings, the name, the sentence and the Codex
/// tab to open (0 Razov, 2 Mod).
struct ForgedPatch {
  QuilloraState patch;
  HostSnapshot host;
  std::string name, message;
  std::optional<std::uint8_t> codex_tab;
};

/// One roll of `mode` (0 WEAVE, 1 FIGURE, anything else ENTRAIN) over the host settings `host` as the
/// parameters stand now.
ForgedPatch forge_patch(std::mt19937_64& gen, std::uint8_t mode, HostSnapshot host);

/// The roll handed over: the persisted state replaced, the host settings left for the next frame, the
/// state generation raised, and the editor told (name, sentence, tab, comet). [main-thread]
void forge_roll(SynthParams& params, GuiState& state, GuiContext& gui, int mode);
/// The same on a given generator, with the toolkit time of the roll.
void forge_roll_with(std::mt19937_64& gen, SynthParams& params, GuiState& state, double gui_time, int mode);

/// One entry of the chooser: "<glyph>  <name> — <description>" from the left of a button `width` wide;
/// true when clicked.
bool forge_choice_button(GuiContext& gui, std::string_view glyph, std::string_view name,
                         std::string_view description, float width);
/// The die's FORGE popup contents: WEAVE, FIGURE, ENTRAIN and FATE. [main-thread]
void forge_mode_chooser(GuiContext& gui, float button_width, SynthParams& params, GuiState& state);

}  // namespace qlr::canvas
