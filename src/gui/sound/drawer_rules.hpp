#pragma once
// The oscillator drawer's rules without a window: the seven sections with their bits, each section's
// one-line summary and its test for values other than the factory default, the frequency an oscillator
// is shown to play, and the effective-frequency text. [thread-safe]: pure functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/state/gui_state.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"

namespace qlr::sound {

struct DrawerSectionInfo {
  std::string_view title;
  DrawerFlags bit;
};
inline constexpr std::array<DrawerSectionInfo, 7> kDrawerSections{{
    {"OSCILLATOR", 1},
    {"TUNING & PITCH", 2},
    {"MIX \u00b7 AMP \u00b7 ENV", 4},
    {"PHASE & DELAY", 8},
    {"MOD OSC \u00b7 FM / AM", 16},
    {"MODULATION MATRIX", 32},
    {"CYMATICS \u00b7 FOLLOW", 64},
}};

inline constexpr std::string_view kNonDefaultHover = "This section holds values other than the factory default";

/// Differs by more than 0.0001.
constexpr bool float_differs(double a, double b) { return !(a - b <= 0.0001 && b - a <= 0.0001); }

/// OSCILLATOR: the wave's name, " · morph ", the morph position with 2 decimals.
std::string wave_section_summary(std::string_view wave_name, const OscConfig& o);
bool wave_section_non_default(const OscConfig& o);

/// TUNING & PITCH: the frequency with 2 decimals and " Hz", then the cents of fine tuning and offset
/// (rounded half to even, with a sign) when they reach half a cent.
std::string tuning_section_summary(double hz, const OscConfig& o);
bool tuning_section_non_default(const OscConfig& o);

/// MIX · AMP · ENV: "gain 0.50 · env 1".
std::string mix_section_summary(const OscConfig& o);
bool mix_section_non_default(const OscConfig& o);

/// PHASE & DELAY: "0.00 · L".
std::string phase_section_summary(const OscConfig& o);
bool phase_section_non_default(const OscConfig& o);

/// MOD OSC · FM / AM: "off", or the strongest source: "OSC2 AM -0.40".
std::string fm_section_summary(const OscConfig& o);
bool fm_section_non_default(const OscConfig& o);

/// MODULATION MATRIX: the routes with a source, whatever they drive: "empty", "1 routing", "3 routings".
std::size_t used_route_count(const ModMatrix& matrix);
std::string matrix_section_summary(const ModMatrix& matrix);

/// CYMATICS · FOLLOW: "XY · none".
std::string feed_section_summary(const OscConfig& o);
bool feed_section_non_default(const OscConfig& o);

/// The working block as the drawer shows it: with both switches off, an oscillator whose own `fixed`
/// is off plays its key table, so its kept fixed frequency is left out; in FIXED and in META editing
/// the kept frequencies count.
OscSet shown_osc_set(const OscSet& oscs, bool fixed_mode, bool meta_editing);

/// The key whose frequency the readouts show: in FIXED every key plays key 69's, so key 69; otherwise
/// the selected key.
std::uint8_t sounding_key(const GuiState& state, bool fixed_mode);

/// The frequency and beat offset the drawer shows for an oscillator (summary, effective frequency):
/// osc_frequency_for_key over shown_osc_set on the sounding key.
struct ShownFrequency {
  double hz = 0;
  double beat = 0;
};
ShownFrequency shown_frequency(const GuiState& state, std::uint64_t osc, bool fixed_mode, bool meta_editing);

/// "440.00 Hz", "1234.6 Hz" (the 1000 test on the unrounded value), "432.00 ±3.5 Hz".
std::string effective_frequency_text(double hz, double beat);

/// The text cut to fit max_width with "…" (widths from `measure`); the whole text when it fits.
template <typename Measure>
std::string cut_to_width(std::string_view text, float max_width, Measure measure) {
  if (measure(text) <= max_width) return std::string(text);
  size_t end = text.size();
  while (end > 0) {
    // Back to the start of the previous UTF-8 character.
    do {
      --end;
    } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    std::string candidate(text.substr(0, end));
    candidate += "\u2026";
    if (measure(candidate) <= max_width) return candidate;
  }
  return "\u2026";
}

}  // namespace qlr::sound
