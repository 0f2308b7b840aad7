/*
 * Checks the parameter set through the texts a host displays, the texts a user types, and the
 * numbers behind them: ranges, skew, units and smoothing. Tests build their own set with
 * params_default, so a value changed in one test does not reach another. Parameters are reached by
 * id through param_by_id, which gives the base Param that ParamRef narrows to its kind, or
 * directly as typed members. Two settings live outside the set, freq_display_decimals and
 * files::units_imperial_flag; the tests that change them must end with 2 and false, because other
 * expected texts rely on those values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "files/prefs.hpp"
#include "framework/params/host_params.hpp"
#include "param_lookup.hpp"
#include "params/synth_params.hpp"
#include "params/value_texts.hpp"

namespace qlr {
namespace {

using test::param_by_id;

// What the host shows for a parameter at its default.
std::string default_text(framework::Param& p) { return p.normalized_to_text(p.default_normalized(), true); }

TEST(Definitions, DefaultTextsAsTheHostShowsThem) {
  auto params = params_default();
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"osc-on_1", "On"},
      {"osc-on_2", "Off"},
      {"osc-gain_1", "50 %"},
      {"osc-pan_3", "C"},
      {"osc-octave_4", "0"},
      {"osc-fine_1", "0.0 ct"},
      {"osc-offset_1", "0 ct"},
      {"osc-phase_1", "0.00 cyc"},
      {"osc-wavedelay_2", "0.00 cyc"},
      {"osc-morph_1", "0.00"},
      {"osc-uni-voices_1", "1"},
      {"osc-uni-detune_1", "12.0 ct"},
      {"osc-uni-spread_1", "70 %"},
      {"osc-freq_1", "432.00 Hz"},
      {"volume", "0.00 dB"},
      {"env-attack", "5.0 ms"},
      {"env-decay", "1.0 ms"},
      {"env-sustain", "100 %"},
      {"env-release", "80.0 ms"},
      {"env-curve-a", "0.00"},
      {"env2-on", "On"},
      {"env2-decay", "300.0 ms"},
      {"env3-sustain", "60 %"},
      {"env4-release", "200.0 ms"},
      {"lfo1-on", "On"},
      {"lfo1-shape", "Sine"},
      {"lfo3-shape", "Triangle"},
      {"lfo1-rate", "1.00 Hz"},
      {"lfo2-rate", "0.35 Hz"},
      {"lfo3-rate", "5.00 Hz"},
      {"lfo1-sync", "Off"},
      {"lfo2-num", "1"},
      {"lfo2-den", "4"},
      {"lfo1-note", "Straight"},
      {"lfo1-retrig", "Off"},
      {"lfo3-morph", "0.50"},
      {"fx-bypass", "Off"},
      {"filter-kind", "LP 12"},
      {"filter-cutoff", "2000 Hz"},
      {"filter-res", "0.71"},
      {"chorus_previs", "On"},
      {"chorus_rate", "0.35 Hz"},
      {"chorus_depth", "50 %"},
      {"reverb-size", "50 %"},
      {"reverb-predelay", "20.0 ms"},
      {"reverb-lowcut", "80 Hz"},
      {"reverb-mix", "25 %"},
      {"reverb-previs", "On"},
      {"delay-time", "350.0 ms"},
      {"delay-sync", "On"},
      {"delay-den", "4"},
      {"delay-note", "Straight"},
      {"delay-feedback", "35 %"},
      {"delay-offset", "0 %"},
      {"delay-color", "42 %"},
      {"delay-mod-rate", "0.40 Hz"},
      {"delay-mod-depth", "12 %"},
      {"delay-repitch", "On"},
      {"size-scale", "24.0 cm"},
      {"size-liquid", "5.0 cm"},
      {"plate-shape", "Circle"},
      {"container-shape", "Circle"},
      {"plate-rotation", "0 \u00B0"},
      {"excite-x", "0.00"},
      {"excite-focus", "0 %"},
      {"substance-type", "Sand"},
      {"liquid-engine", "Natura"},
      {"liquid-rheology", "Newtonian"},
      {"plate-rig", "Excitator"},
      {"membrane-density", "645 kg/m\u00B3"},
      {"membrane-thickness", "1.48 mm"},
      {"membrane-tension", "2974 N/m"},
      {"membrane-elasticity", "0 GPa"},
      {"liquid-density", "1.00 g/cm\u00B3"},
      {"liquid-viscosity", "2.0 mPa\u00B7s"},
      {"liquid-surface-tension", "72.0 mN/m"},
      {"liquid-refraction-index", "1.333"},
      {"liquid-depth", "15.60 mm"},
      {"tone-on", "On"},
      {"tone", "50 %"},
      {"mix", "100 %"},
      {"excite", "0.00 dB"},
      {"audio-mute", "Off"},
      {"out-limiter", "On"},
      {"fixed-mode", "Off"},
      {"viva-amount", "0 %"},
      {"viva-on", "On"},
      {"viva-drift", "0 %"},
  };
  for (const auto& [id, text] : cases) {
    framework::Param& p = param_by_id(*params, id);
    // Formats the declared default, while the next check formats the value held now. A set that
    // started away from its defaults would pass here and fail there.
    EXPECT_EQ(default_text(p), text) << id;
    EXPECT_EQ(p.display_text(), text) << id;  // the current value is the default
  }
}

// value_text takes the plain value as an argument, so these rows test formatting alone, without
// setting the parameter first.
TEST(Definitions, TextsAtChosenValues) {
  auto params = params_default();
  struct Case {
    const char* id;
    float plain;
    const char* text;
  };
  // Rounding cases matter here: pan -0.004 rounds to 0 percent but keeps its side as "0L" rather
  // than "C", and fine -0.04 gives "0.0 ct" with no minus sign. Volume is held as gain and shown
  // in decibels: 20 * log10(0.5) = -6.02.
  const std::vector<Case> cases = {
      {"osc-pan_1", -0.25f, "25L"},         {"osc-pan_1", 1.0f, "100R"},
      {"osc-pan_1", -0.004f, "0L"},         {"osc-fine_1", -0.04f, "0.0 ct"},
      {"osc-offset_1", 1200.0f, "1200 ct"}, {"excite", 0.0630957f, "-24.00 dB"},
      {"delay-feedback", 1.1f, "110 %"},    {"delay-offset", -0.5f, "-50 %"},
      {"volume", 0.5f, "-6.02 dB"},
  };
  for (const auto& c : cases) {
    auto* p = framework::ParamRef(param_by_id(*params, c.id)).as_float();
    // as_float gives null for the other kinds, so a row naming such a parameter has to stop the
    // test before the dereference.
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ(p->value_text(c.plain, true), c.text) << c.id;
  }
  auto& filter = params->filter_kind;
  filter.set_index(10);
  // The name ends in the minus sign U+2212, not an ASCII hyphen; typed text has to match it too.
  EXPECT_EQ(filter.normalized_to_text(filter.unmodulated_normalized(), true), "Comb \u2212");
}

// One rule per kind of value: a fraction that reads typed percent shows " %", and every unit stands
// a space after its number.
TEST(Definitions, UnitsFollowOneRulePerKindOfValue) {
  auto params = params_default();
  std::size_t percents = 0;
  for (const auto& e : params->parameter_id_table()) {
    auto* p = e.param.as_float();
    if (!p) continue;
    // The unit is appended to the number as it stands, so the separating space must be part of the
    // unit string itself.
    EXPECT_TRUE(p->unit().empty() || p->unit().starts_with(' ')) << e.id << ": \"" << p->unit() << '"';
    // Percent parameters are recognised by behaviour, not by a list: typed "50%" must parse to
    // 0.5. Those that refuse the text or read another number are skipped.
    const std::optional<float> half = p->parse_text("50%");
    if (!half || std::fabs(*half - 0.5f) > 1e-6f) continue;
    ++percents;
    EXPECT_EQ(p->value_text(0.5f, true), "50 %") << e.id;
  }
  // The exact count keeps the filter above honest: a percent parameter that stopped parsing "50%"
  // would otherwise just be skipped. It has to be updated when such a parameter is added or
  // removed.
  EXPECT_EQ(percents, 33u);
  // Phases are fractions of a cycle, as the wave delay is.
  for (const char* id : {"osc-phase_2", "lfo3-phase"}) {
    EXPECT_EQ(framework::ParamRef(param_by_id(*params, id)).as_float()->value_text(0.25f, true), "0.25 cyc")
        << id;
  }
}

TEST(Definitions, FrequencyTextFollowsTheDisplayDecimals) {
  auto params = params_default();
  auto& freq = params->oscillators[0].freq;
  // The setting is read when the text is made, so a change shows at once on a set that already
  // exists.
  freq_display_decimals = 0;
  EXPECT_EQ(freq.value_text(432.0f, true), "432 Hz");
  freq_display_decimals = 3;
  EXPECT_EQ(freq.value_text(440.0f, true), "440.000 Hz");
  // Puts back the two decimals that the default text "432.00 Hz" expects.
  freq_display_decimals = 2;
  EXPECT_EQ(freq.value_text(0.125f * 8 + 1000.0f, true), "1001.00 Hz");
}

// Applies typed text as the editor's value box does: parse to a normalized value, then set it.
std::optional<float> type_into(framework::Param& p, const char* text) {
  const auto n = p.text_to_normalized(text);
  // Refused text returns before set_normalized, so the parameter keeps its old value.
  if (!n) return std::nullopt;
  p.set_normalized(*n);
  return *n;
}

// Brings the four kinds to one float so a single table can compare them: a switch gives 1 or 0, a
// choice its index. Whatever is not float, integer or switch is taken to be a choice.
float plain_of(framework::Param& p) {
  framework::ParamRef r(p);
  if (auto* f = r.as_float()) return f->value();
  if (auto* i = r.as_int()) return static_cast<float>(i->value());
  if (auto* b = r.as_bool()) return b->value() ? 1.0f : 0.0f;
  return static_cast<float>(r.as_enum()->index());
}

TEST(Definitions, TypedTextSetsTheValueOrIsRefused) {
  struct Case {
    const char* id;
    const char* text;
    std::optional<float> plain;  // none: refused
  };
  // Numbers beyond a range are clamped, not refused: "5" becomes 20 Hz and octave "9" becomes 4.
  // Volume is typed in decibels and stored as gain, so "-6" gives 10^(-6/20) = 0.501187, and
  // "-inf" stops at the floor of 0.001, which is -60 dB. Choice names must match in case, a pan
  // number needs its side letter, and a switch reads "yes" as off instead of refusing it.
  const std::vector<Case> cases = {
      {"osc-gain_1", "50%", 0.5f},
      {"osc-gain_1", "25 %", 0.25f},
      {"osc-pan_1", "30 l", -0.3f},
      {"osc-pan_1", "c", 0.0f},
      {"osc-pan_1", "30", std::nullopt},
      {"osc-freq_1", "440 Hz", 440.0f},
      {"osc-freq_1", "5", 20.0f},
      {"osc-fine_2", " 12.5 ct ", 12.5f},
      {"osc-octave_1", "9", 4.0f},
      {"osc-octave_1", "-2", -2.0f},
      {"osc-octave_1", "1.5", std::nullopt},
      {"osc-uni-voices_1", "0", 1.0f},
      {"volume", "-6", 0.501187f},
      {"volume", "-inf", 0.001f},
      {"volume", "-120", 0.001f},
      {"volume", "10 dB", 1.9952624f},
      {"env2-sustain", "60%", 0.6f},
      {"lfo1-shape", "Saw", 2.0f},
      {"lfo1-shape", "saw", std::nullopt},
      {"lfo1-shape", "SAW", std::nullopt},
      {"lfo1-num", "40", 32.0f},
      {"lfo2-den", "0", 1.0f},
      {"reverb-move", "35 %", 0.35f},
      {"reverb-move", "abc", std::nullopt},
      {"fx-bypass", "TRUE", 1.0f},
      {"fx-bypass", "yes", 0.0f},
      {"filter-kind", "comb +", std::nullopt},
      {"filter-kind", "Comb \u2212", 10.0f},
      {"size-scale", "10 in", 25.4f},
      {"size-scale", "10\"", 25.4f},
      {"size-scale", "10 cm", 10.0f},
      {"size-scale", "10", 10.0f},
      {"size-scale", "10 IN", std::nullopt},
      {"membrane-thickness", "2 mm", 2.0f},
      {"membrane-thickness", "0.1 in", 2.54f},
      {"plate-rig", "Perno", 0.0f},
      {"excite", "-24", 0.0630957f},
  };
  for (const auto& c : cases) {
    // A fresh set for each row, since many rows type into the same parameter.
    auto params = params_default();
    framework::Param& p = param_by_id(*params, c.id);
    const float before = plain_of(p);
    const auto n = type_into(p, c.text);
    // Fatal, because the branch below is chosen by the expected value alone and means nothing if
    // the parser disagreed.
    ASSERT_EQ(n.has_value(), c.plain.has_value()) << c.id << " \"" << c.text << '"';
    if (c.plain) {
      // The value has gone through the normalized scale and back, so the tolerance grows with it:
      // about 0.0088 at 440 Hz, but only about 1e-6 at 0.001.
      EXPECT_NEAR(plain_of(p), *c.plain, std::fabs(*c.plain) * 2e-5f + 1e-6f)
          << c.id << " \"" << c.text << '"';
    } else {
      EXPECT_EQ(plain_of(p), before) << c.id;
    }
  }
}

TEST(Definitions, LengthsFollowTheUnitsPreference) {
  auto params = params_default();
  files::units_imperial_flag = true;
  // Stored values stay metric and only the text converts: 24 / 2.54 = 9.45.
  EXPECT_EQ(params->size_scale.value_text(24.0f, true), "9.45 in");
  EXPECT_EQ(params->membrane_thickness.value_text(1.48f, true), "0.058 in");
  // A bare number takes the preferred unit, so 10 inches are stored as 25.4 cm, while a unit that
  // is typed out wins over the preference, as the next check shows.
  EXPECT_NEAR(*params->size_scale.parse_text("10"), 25.4f, 1e-5f);
  EXPECT_NEAR(*params->size_scale.parse_text("10 cm"), 10.0f, 1e-6f);
  EXPECT_NEAR(*params->liquid_depth.parse_text("1"), 25.4f, 1e-5f);
  // Must be false again for the metric texts in the other tests. The checks above are non-fatal,
  // so this is reached even when one fails.
  files::units_imperial_flag = false;
  EXPECT_EQ(params->size_scale.value_text(24.0f, true), "24.0 cm");
  EXPECT_EQ(params->liquid_depth.value_text(15.6f, true), "15.60 mm");
  EXPECT_NEAR(*params->size_scale.parse_text("10"), 10.0f, 1e-6f);
}

TEST(Definitions, SkewedDefaultsSitWhereTheirFactorsPutThem) {
  auto params = params_default();
  struct Case {
    const framework::FloatParam* p;
    double normalized;
    double tolerance;
  };
  // A tolerance of 0.0 demands equality: the elasticity default sits exactly at the bottom of its
  // travel.
  const std::vector<Case> cases = {
      {&params->volume, 0.882, 1e-3},         {&params->oscillators[0].freq, 0.379, 1e-3},
      {&params->filter_cutoff, 0.5611, 1e-4}, {&params->tone, 0.3752, 1e-4},
      {&params->excite, 0.5, 1e-6},           {&params->membrane_elasticity, 0.0, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.p->default_normalized(), c.normalized, c.tolerance) << c.p->name();
  // Mid-travel of the volume is -27 dB, of the cutoff and frequency 1268.75 Hz.
  EXPECT_NEAR(20.0 * std::log10(params->volume.preview_plain(0.5f)), -27.0, 1e-3);
  // The figures fit 20 + 19980 * n^4: n = 0.5 gives 1268.75, and n = 0.5611 gives the 2000 Hz
  // default checked above.
  EXPECT_NEAR(params->filter_cutoff.preview_plain(0.5f), 1268.75f, 1e-2f);
  EXPECT_NEAR(params->oscillators[3].freq.preview_plain(0.5f), 1268.75f, 1e-2f);
}

TEST(Definitions, SmoothingWhereTheSoundOrTheViewNeedsIt) {
  auto params = params_default();
  using Kind = framework::SmoothingStyle::Kind;
  struct Case {
    const framework::FloatParam* p;
    Kind kind;
    float ms;
  };
  const std::vector<Case> cases = {
      {&params->volume, Kind::Logarithmic, 20.0f},
      {&params->excite, Kind::Logarithmic, 20.0f},
      {&params->mix, Kind::Linear, 20.0f},
      {&params->filter_cutoff, Kind::Logarithmic, 20.0f},
      {&params->tone, Kind::Linear, 50.0f},
      {&params->lfos[1].morph, Kind::Linear, 50.0f},
      {&params->plate_rotation, Kind::Linear, 80.0f},
      {&params->liquid_depth, Kind::Linear, 50.0f},
      {&params->oscillators[0].gain, Kind::None, 0.0f},
      {&params->env1.attack, Kind::None, 0.0f},
      {&params->delay_time, Kind::None, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p->smoothing().kind, c.kind) << c.p->name();
    EXPECT_EQ(c.p->smoothing().time_ms, c.ms) << c.p->name();
  }

  params->reset_smoothers(1000.0f);  // volume: 20 steps
  // Set after the reset, so the smoother starts from the default gain of 1.0 and glides to 0.25.
  // Halfway in ratio is sqrt(0.25) = 0.5, where a linear glide would be at 0.625.
  params->volume.set_value(0.25f);
  float v = 0.0f;
  for (int i = 0; i < 10; ++i) v = params->volume.smoothed_next();
  EXPECT_NEAR(v, 0.5f, 1e-5f);  // halfway in ratio
  for (int i = 0; i < 10; ++i) v = params->volume.smoothed_next();
  // Compared exactly: the last step has to land on the target, not merely near it.
  EXPECT_EQ(v, 0.25f);
}

}  // namespace
}  // namespace qlr
