/*
 * Works out what the drawer's headers and readouts say, without drawing anything. Each section has
 * a summary built from its settings and a test that compares them with the factory defaults; the
 * two are independent, so a section can read "off" and still count as changed. For the frequency,
 * the working set is first reduced to what applies under the current switches, then evaluated on
 * the key that sounds, and the result feeds the tuning summary.
 */
#include "gui/sound/drawer_rules.hpp"

#include <algorithm>
#include <cmath>

#include "gui/sound/sound_draw.hpp"
#include "tuning/osc_frequency.hpp"

namespace qlr::sound {

std::string wave_section_summary(std::string_view wave_name, const OscConfig& o) {
  return std::string(wave_name) + " \u00b7 morph " + fixed_text(o.wt_pos, 2);
}

// float_differs is also true for a NaN, so such a position counts as changed.
bool wave_section_non_default(const OscConfig& o) { return o.wavetable_idx != 0 || float_differs(o.wt_pos, 0.0); }

std::string tuning_section_summary(double hz, const OscConfig& o) {
  std::string out = fixed_text(hz, 2) + " Hz";
  // The two cent values are judged as a sum. Fine tuning 7 with offset -9.5 gives -2.5, which
  // rounds to -2 and is shown as "-2c"; the sign comes from the unrounded sum.
  const double cents = static_cast<double>(o.fine_tuning) + static_cast<double>(o.pitch_offset);
  if (std::abs(cents) >= 0.5) {
    // Half to the even integer: the default rounding of nearbyint.
    const double whole = std::nearbyint(cents);
    out += " \u00b7 ";
    out += cents < 0 ? "-" : "+";
    out += fixed_text(std::abs(whole), 0) + "c";
  }
  return out;
}

bool tuning_section_non_default(const OscConfig& o) {
  return o.octave != 0 || float_differs(o.fine_tuning, 0) || float_differs(o.pitch_offset, 0) ||
         o.frequency_override.has_value() || o.fixed || o.unison_voices != 1 || float_differs(o.unison_detune, 12) ||
         float_differs(o.unison_spread, 0.7f);
}

std::string mix_section_summary(const OscConfig& o) {
  // The stored envelope source counts from 0 and the text from 1, with a cap: 0 reads "env 1", and
  // 7 is held at 3 and reads "env 4".
  return "gain " + fixed_text(o.gain, 2) + " \u00b7 env " + std::to_string(std::min<int>(o.env_src, 3) + 1);
}

bool mix_section_non_default(const OscConfig& o) {
  return float_differs(o.gain, 0.5f) || float_differs(o.pan, 0) || o.env_src != 0;
}

std::string phase_section_summary(const OscConfig& o) {
  std::string_view target = "L";
  if (o.phase_target == ChannelTarget::kRight) target = "R";
  if (o.phase_target == ChannelTarget::kBoth) target = "L+R";
  return fixed_text(o.phase, 2) + " \u00b7 " + std::string(target);
}

bool phase_section_non_default(const OscConfig& o) {
  return float_differs(o.phase, 0) || o.phase_target != ChannelTarget::kLeft || float_differs(o.delay, 0) ||
         float_differs(o.delay_r, 0) || !o.delay_linked;
}

std::string fm_section_summary(const OscConfig& o) {
  size_t strongest = 0;
  bool any = false;
  for (size_t i = 0; i < OSC_COUNT; ++i) {
    if (float_differs(o.osc_mod_amount[i], 0)) any = true;
    // Compared by magnitude, so a negative amount can win, and strictly, so the lower index keeps
    // a tie. Amounts 0, -0.40, 0.40, 0.10 pick index 1, shown as OSC2 with -0.40.
    if (std::abs(o.osc_mod_amount[i]) > std::abs(o.osc_mod_amount[strongest])) strongest = i;
  }
  if (!any) return "off";
  return "OSC" + std::to_string(strongest + 1) + " " + (o.osc_mod_mode[strongest] == 0 ? "FM" : "AM") + " " +
         fixed_text(o.osc_mod_amount[strongest], 2);
}

bool fm_section_non_default(const OscConfig& o) {
  for (float a : o.osc_mod_amount) {
    if (float_differs(a, 0)) return true;
  }
  // Bypass alone marks the section as changed, even with every amount at zero.
  return o.osc_mod_bypass;
}

size_t used_route_count(const ModMatrix& matrix) {
  size_t n = 0;
  for (const ModRouting& r : matrix) n += r.source != 0 ? 1 : 0;
  return n;
}

std::string matrix_section_summary(const ModMatrix& matrix) {
  const size_t n = used_route_count(matrix);
  if (n == 0) return "empty";
  if (n == 1) return "1 routing";
  return std::to_string(n) + " routings";
}

std::string feed_section_summary(const OscConfig& o) {
  static constexpr std::array<std::string_view, 5> kSources{"off", "XY", "X", "Y", "Z"};
  static constexpr std::array<std::string_view, 4> kModes{"none", "math", "ratio", "bwe"};
  const auto s = static_cast<size_t>(o.cymatics_source);
  const auto m = static_cast<size_t>(o.follow.mode);
  // The enum values serve as indexes, so each is checked against its table; one outside it falls
  // back to the first name.
  return std::string(s < kSources.size() ? kSources[s] : kSources[0]) + " \u00b7 " +
         std::string(m < kModes.size() ? kModes[m] : kModes[0]);
}

bool feed_section_non_default(const OscConfig& o) {
  return o.cymatics_source != CymaticsSource::kMix || !(o.follow == FollowConfig{});
}

OscSet shown_osc_set(const OscSet& oscs, bool fixed_mode, bool meta_editing) {
  // Works on a copy: dropping an override here changes only what is shown, and the working
  // oscillators keep theirs.
  OscSet shown = oscs;
  if (fixed_mode || meta_editing) return shown;
  for (OscConfig& o : shown) {
    if (!o.fixed) o.frequency_override.reset();
  }
  return shown;
}

uint8_t sounding_key(const GuiState& state, bool fixed_mode) {
  // The selected key is capped at 127.
  return fixed_mode ? 69 : std::min<uint8_t>(state.selected_key, 127);
}

ShownFrequency shown_frequency(const GuiState& state, uint64_t osc, bool fixed_mode, bool meta_editing) {
  const OscSet shown = shown_osc_set(state.working_osc, fixed_mode, meta_editing);
  const OscFrequency f = osc_frequency_for_key(shown, state.patch.tuning, sounding_key(state, fixed_mode),
                                               static_cast<size_t>(osc));
  return {f.hz, f.beat_offset_hz};
}

std::string effective_frequency_text(double hz, double beat) {
  // A beat takes precedence over the size of the frequency: 1200 Hz with a beat of 3.5 keeps 2
  // decimals, "1200.00 ±3.5 Hz". Without a beat, 1200 becomes "1200.0 Hz".
  if (beat > 0) return fixed_text(hz, 2) + " \u00b1" + fixed_text(beat, 1) + " Hz";
  return fixed_text(hz, hz >= 1000 ? 1 : 2) + " Hz";
}

}  // namespace qlr::sound
