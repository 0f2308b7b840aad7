/*
 * Turns numeric modulation ids into display text by using them as positions in fixed name tables.
 * Destination ids fall into consecutive blocks, tested from the lowest up: oscillator parameters,
 * global parameters, then oscillator pairs. An id beyond the last block is shown as its number.
 */
#include "state/mod_names.hpp"

#include <array>

#include "common/number_text.hpp"

namespace qlr {

namespace {

// Position is the source id less 1, so ENV 1, listed after ENV 4, is id 7. Reordering would
// relabel existing routes.
constexpr std::array<std::string_view, 13> kSourceNames{
    "LFO 1",    "LFO 2",    "LFO 3",  "ENV 2",     "ENV 3",      "ENV 4",     "ENV 1",
    "VELOCITY", "KEYTRACK", "RANDOM", "MOD WHEEL", "AFTERTOUCH", "EXPRESSION"};

// Oscillator parameters in destination order within one oscillator's block of 12.
constexpr std::array<std::string_view, 12> kOscParamNames{"Gain",   "WT Pos",   "Pitch",    "Delay",
                                                          "Phase",  "Pan",      "Detune",   "Spread",
                                                          "Offset", "FM depth", "AM depth", "?"};

// Four oscillators of 12 parameters take ids 0 to 47.
constexpr std::uint16_t kFirstGlobalDest = 48;
// Id 53 is entry 5, "Liquid · Viscosity". The array's size also sets where the next block starts,
// so an added name shifts the ids of all oscillator pairs.
constexpr std::array<std::string_view, 39> kGlobalDestNames{
    "Filter · Cutoff",      "Filter · Resonance",     "Master Volume",
    "Mix dry/wet",          "Membrane · Tension",     "Liquid · Viscosity",
    "Liquid · Depth",       "Plate · Size",           "Reverb · Mix",
    "Delay · Time",         "Delay · Feedback",       "Delay · Mix",
    "Delay · Diffusion",    "Zorurozor · Exposure",   "Zorurozor · Caustics",
    "Zorurozor · Specular", "Zorurozor · Plate glow", "Zorurozor · Light X",
    "Zorurozor · Light Y",  "Zorurozor · Thickness",  "Zorurozor · Glow",
    "Zorurozor · Trail",    "Plate · Rotation",       "Exciter · X",
    "Exciter · Y",          "Exciter · Focus",        "Plate · Elasticity",
    "Chorus · Rate",        "Chorus · Depth",         "Chorus · Mix",
    "LFO 1 · Rate",         "LFO 2 · Rate",           "LFO 3 · Rate",
    "LFO 1 · Depth",        "LFO 2 · Depth",          "LFO 3 · Depth",
    "ENV 2 · Depth",        "ENV 3 · Depth",          "ENV 4 · Depth"};

constexpr std::uint16_t kFirstCrossModDest = kFirstGlobalDest + kGlobalDestNames.size();  // 87
constexpr std::uint16_t kCrossModDestCount = 16;

}  // namespace

std::string_view mod_source_name(std::uint8_t source) noexcept {
  if (source == 0 || source > kSourceNames.size()) return "—";
  // The view points at a string literal, so it stays valid for the whole run.
  return kSourceNames[source - 1];
}

std::string mod_dest_name(std::uint16_t dest) {
  if (dest < kFirstGlobalDest) {
    std::string out = "Osc ";
    append_integer(out, dest / 12 + 1);
    // Id 47 gives 47 / 12 + 1 = 4 and parameter 11, the "?" placeholder.
    out += " · ";
    out += kOscParamNames[dest % 12];
    return out;
  }
  if (dest < kFirstCrossModDest) return std::string(kGlobalDestNames[dest - kFirstGlobalDest]);
  if (dest < kFirstCrossModDest + kCrossModDestCount) {
    // Four consecutive ids share the oscillator named first: 93 gives k = 6, hence "Osc 2 · FM/AM
    // ← Osc 3".
    const unsigned k = dest - kFirstCrossModDest;
    std::string out = "Osc ";
    append_integer(out, k / 4 + 1);
    out += " · FM/AM ← Osc ";
    append_integer(out, k % 4 + 1);
    return out;
  }
  std::string out = "Dest ";
  append_integer(out, dest);
  return out;
}

}  // namespace qlr
