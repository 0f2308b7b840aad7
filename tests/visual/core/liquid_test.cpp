/*
 * Checks the liquid patterns from physics to stored settings. A frequency becomes a wavenumber,
 * then a pattern scale, then a list of waves that depends on the vessel.
 * pack_liquid_field_uniforms runs after synthesize_field_uniforms and reworks its record: it
 * encodes the LiquidLabSettings as flags, may replace the modes with a reference pattern, and
 * fills the lab slots at the end. The last part covers reading and writing those settings as JSON
 * and the copy shared by the whole process, which the final test has to put back to its defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/liquid_lab.hpp"
#include "visual/core/media.hpp"

namespace qlr::visual {
namespace {

using test::water;

constexpr float PI = std::numbers::pi_v<float>;

TEST(LiquidField, WavenumberAndPatternScale) {
  const FieldMedium m = water(SHAPE_CIRCLE);
  EXPECT_NEAR(liquid_wavenumber(m, 20.0f), 266.8933f, 0.01f);
  EXPECT_NEAR(liquid_wavenumber(m, 200.0f), 1737.622f, 0.05f);
  // The wavenumber has a ceiling, so an absurd frequency still gives a finite scale.
  EXPECT_EQ(liquid_wavenumber(m, 1e9f), 60000.0f);
  EXPECT_EQ(liquid_pattern_scale(m, 0.0f), 2.0f);
  // Scale is wavenumber times the 0.1 m radius while that is small: 100·0.1 = 10. At 1737.622 the
  // product would be 173.8 but 33.38 comes out, so larger values are compressed, with 2 and 44 as
  // the limits.
  EXPECT_FLOAT_EQ(liquid_pattern_scale(m, 100.0f), 10.0f);
  EXPECT_NEAR(liquid_pattern_scale(m, 1737.622f), 33.38225f, 1e-3f);
  EXPECT_EQ(liquid_pattern_scale(m, 60000.0f), 44.0f);
}

TEST(LiquidField, DispersionModesPerVessel) {
  struct Case {
    std::uint8_t vessel;
    std::size_t modes;
    float family;
    float weight;
  };
  // The amplitude 0.6 is split evenly over the waves: 6·0.1 for hexagon and triangle, 4·0.15 for
  // square and rectangle.
  for (const Case& c : {Case{SHAPE_HEXAGON, 6, 3.0f, 0.1f}, Case{4, 6, 3.0f, 0.1f},
                        Case{SHAPE_SQUARE, 4, 3.0f, 0.15f}, Case{SHAPE_RECTANGLE, 4, 3.0f, 0.15f}}) {
    ModeList list;
    liquid_dispersion_modes(300.0f, 0.6f, water(c.vessel), list, 2.0f, 0.5f);
    ASSERT_EQ(list.size(), c.modes) << int(c.vessel);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ModeDescriptor& d = list.entries()[i];
      EXPECT_EQ(d.family, c.family);
      EXPECT_FLOAT_EQ(d.weight, c.weight);
      // Waves come in pairs with a common step; the second of a pair lags by a quarter turn in
      // both phase and bz. For i = 3 the step is 1 and the phase 0.5 + 0.7 − π/2 = −0.371.
      const float step = static_cast<float>(i / 2);
      EXPECT_FLOAT_EQ(d.phase, 0.5f + 0.7f * step - (i % 2 ? PI / 2 : 0.0f));
      EXPECT_FLOAT_EQ(d.bz, 2.1f * step - (i % 2 ? PI / 2 : 0.0f));
    }
  }
  // A round vessel: a still ring and a rotating pair of at least three nodal diameters.
  FieldMedium small = water(SHAPE_CIRCLE);
  small.plate_size = 0.003f;  // K ≈ 3: round(1.65) = 2 is raised to 3
  ModeList list;
  liquid_dispersion_modes(300.0f, 0.6f, small, list, 2.0f, 0.5f);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.entries()[0].omega_vis, 0.0f);
  // The still ring takes 0.4 of the amplitude: 0.4·0.6 = 0.24.
  EXPECT_FLOAT_EQ(list.entries()[0].weight, 0.24f);
  EXPECT_EQ(list.entries()[1].p1, 3.0f);
  EXPECT_EQ(list.entries()[2].bz, -PI / 2);
}

// Gives the packing tests a record that the synthesis has already filled, because packing reads
// its scale, excitation and mode count.
FieldUniforms liquid_record(const FieldMedium& m, std::vector<Partial> partials = {{300.0f, 0.6f}}) {
  FieldUniforms u;
  synthesize_field_uniforms(u, partials, m, FieldLook{}, 0.0f, 0);
  return u;
}

TEST(LiquidField, FlagsAndPatterns) {
  const FieldMedium m = water(SHAPE_CIRCLE, true);
  struct Case {
    const char* what;
    LiquidLabSettings s;
    std::uint8_t figura;
    float sh_arg;
    std::uint32_t modes_in;
    float flags;
    std::uint32_t modes_out;
  };
  // Pattern 1 is the automatic choice. With calibration 0.5 the reference order 9 selects pattern
  // 3; at 0.04 the calibration is too weak for the order to count, and scale and mode count select
  // pattern 4.
  auto lab = [](bool legacy, std::uint32_t pattern, std::uint32_t optics, std::uint32_t quality,
                std::uint32_t intent, float calibration = 0.0f, float order = 0.0f) {
    LiquidLabSettings s;
    s.legacy = legacy;
    s.pattern = pattern;
    s.optics = optics;
    s.quality = quality;
    s.intent = intent;
    s.calibration_strength = calibration;
    s.reference_order = order;
    return s;
  };
  // The flags are a sum: figura 1, legacy 2, pattern times 4, optics times 32, quality times 128,
  // intent times 512. The travelling front is 1 + 5·4 + 2·128 = 277. Legacy drops pattern and
  // optics, leaving 1 + 2 + 128 + 2·512. For an automatic pattern the chosen one is encoded, not
  // the 1.
  const Case cases[] = {
      {"plain", lab(false, 0, 0, 0, 0), 0, 14.0f, 6, 0.0f, 6},
      {"legacy keeps only engine, quality, intent", lab(true, 4, 2, 1, 2), 1, 14.0f, 6, 1 + 2 + 128 + 1024,
       6},
      {"8-fold", lab(false, 2, 1, 0, 0), 0, 14.0f, 6, 8 + 32, 8},
      {"automatic by scale and count", lab(false, 1, 0, 0, 0, 0.04f, 12.0f), 0, 14.0f, 24, 16, 12},
      {"automatic by reference order", lab(false, 1, 0, 0, 0, 0.5f, 9.0f), 0, 14.0f, 24, 12, 10},
      {"travelling front", lab(false, 5, 0, 2, 0), 1, 20.0f, 6, 1 + 20 + 256, 1},
  };
  for (const Case& c : cases) {
    FieldUniforms u = liquid_record(m);
    // Scale and mode count steer the automatic choice, so they are set after the synthesis; each
    // case then rests on its own numbers and not on the 300 Hz sound.
    u.sh_arg = c.sh_arg;
    u.num_modes = c.modes_in;
    pack_liquid_field_uniforms(u, c.figura, c.s, m);
    EXPECT_EQ(u.sh_flags, c.flags) << c.what;
    EXPECT_EQ(u.num_modes, c.modes_out) << c.what;
  }
}

TEST(LiquidField, ReferencePatternAndLabSlots) {
  FieldMedium m = water(SHAPE_CIRCLE, true);
  LiquidLabSettings s;
  s.pattern = 2;
  s.multi_ring = 1.0f;
  s.suspension_concentration = 0.5f;
  s.strobe_hz = 0.0f;
  FieldUniforms u = liquid_record(m);
  pack_liquid_field_uniforms(u, 1, s, m);
  // Eightfold means two rings of four directions each: slots 0 to 3 are the inner ring, 4 to 7 the
  // outer one.
  ASSERT_EQ(u.num_modes, 8u);
  const float k0 = u.mode_a[0][0];
  EXPECT_EQ(k0, std::fmin(std::fmax(u.sh_arg, 7.0f), 44.0f));
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(u.mode_a[i][1], i * PI / 4);
    // 1.847759 is 2·cos(π/8), the length of the sum of two unit wave vectors 45° apart, so the
    // outer ring consists of sums of neighbouring inner waves.
    EXPECT_NEAR(u.mode_a[4 + i][0], 1.847759f * k0, 1e-4f);
    EXPECT_FLOAT_EQ(u.mode_a[4 + i][2], u.mode_a[i][2]);  // multi-ring 1: t = 1
    EXPECT_EQ(u.mode_a[i][3], 0.0f);
    EXPECT_EQ(u.mode_b[i][0], 3.0f);
    EXPECT_FLOAT_EQ(u.mode_b[4 + i][2], PI / 2);
  }
  // With both rings equally strong, 0.92 of the excitation is shared by 2·4 waves.
  EXPECT_FLOAT_EQ(u.mode_a[0][2], u.excitation * 0.92f / (2.0f * 4.0f));
  // Slots between the pattern and the lab block must be emptied, or weights left by the synthesis
  // would stay in the record.
  for (std::size_t i = 8; i < LIQUID_LAB_SLOT; ++i) EXPECT_EQ(u.mode_a[i][2], 0.0f);
  EXPECT_EQ(u.sh_res2, 0.5f);
  // Lab slots: defaults, the strobe raised to 1 Hz, and the meniscus of water in a 20 cm vessel.
  EXPECT_EQ(u.mode_a[125], (Vec4{0.35f, 0.28f, 0.7f, 0.1f}));
  EXPECT_EQ(u.mode_a[127], (Vec4{0.0f, 0.88f, 0.72f, 0.35f}));
  EXPECT_EQ(u.mode_b[124], (Vec4{1.0f, 1.0f, 1.0f, 0.0f}));
  EXPECT_EQ(u.mode_b[127][0], 1.0f);
  // The capillary length √(σ/(ρ·g)) of water is about 2.71 mm; times 1.65 that is 4.47 mm, and
  // divided by the 0.1 m radius it gives a width of 0.0447 in vessel units.
  const float width = 1.65f * std::sqrt(0.072f / (1000.0f * 9.80665f)) / 0.1f;
  EXPECT_FLOAT_EQ(u.mode_b[127][1], width);
  EXPECT_FLOAT_EQ(u.mode_b[127][2], 0.01f / 0.012f);
  EXPECT_FLOAT_EQ(u.mode_b[127][3], 0.68f * width);

  s.legacy = true;
  FieldUniforms legacy = liquid_record(m);
  pack_liquid_field_uniforms(legacy, 1, s, m);
  EXPECT_EQ(legacy.sh_res2, 0.0f);
  // In legacy mode pattern 2 is ignored, so the synthesised modes keep their count, and the
  // suspension set above reads as 0.
  EXPECT_EQ(legacy.num_modes, liquid_record(m).num_modes);
}

// ---- liquid-lab settings and their preset object ----------------------------------------------

json::Value object(std::initializer_list<json::Member> members) { return json::Value::object(members); }

// Starts from default settings, so a key that the reader rejects shows up as its default.
LiquidLabSettings applied(const json::Value& v) {
  LiquidLabSettings s;
  read_liquid_lab_json(v, s);
  return s;
}

TEST(LiquidLab, AcceptedValues) {
  using json::Value;
  // Names are matched with their case: "Legacy" is unknown and leaves the setting as it was.
  EXPECT_FALSE(applied(object({{"approach", Value("Legacy")}})).legacy);
  EXPECT_TRUE(applied(object({{"approach", Value("legacy")}})).legacy);
  EXPECT_EQ(applied(object({{"engine", Value("figura")}})).engine, LiquidEngine::Figura);
  EXPECT_EQ(applied(object({{"engine", Value("Natura")}})).engine, LiquidEngine::Inherit);
  EXPECT_EQ(applied(object({{"look", Value("photo")}})).look, LiquidLook::Photo);

  struct IntCase {
    const char* key;
    Value value;
    std::uint32_t expected;
  };
  // Non-zero starting values separate the two outcomes below: a value of the wrong kind keeps 2 or
  // 4, a whole number above the range gives 0.
  LiquidLabSettings base;
  base.pattern = 2;
  base.reference = 4;
  // Fractional, negative and text values are ignored, even 3.0. The highest accepted numbers are 5
  // for the pattern and 8 for the reference.
  const IntCase ints[] = {
      {"pattern", Value::uint(6), 0},     {"pattern", Value::floating(3.0), 2},
      {"pattern", Value::integer(-1), 2}, {"pattern", Value::uint(5), 5},
      {"reference", Value::uint(9), 0},   {"reference", Value::uint(8), 8},
      {"reference", Value("3"), 4},       {"pattern", Value::uint(1ull << 40), 0},
  };
  for (const IntCase& c : ints) {
    LiquidLabSettings s = base;
    read_liquid_lab_json(object({{c.key, c.value}}), s);
    EXPECT_EQ(std::string(c.key) == "pattern" ? s.pattern : s.reference, c.expected) << c.key;
  }

  // Float settings accept any kind of JSON number and are moved to the nearest limit instead of
  // being rejected. Text is no number, so focus keeps its default 0.7.
  const LiquidLabSettings f = applied(object({{"strobe_hz", Value::uint(0)},
                                              {"persistence", Value::uint(1)},
                                              {"reference_order", Value::floating(30.5)},
                                              {"dispersion", Value::integer(-2)},
                                              {"focus", Value("0.5")}}));
  EXPECT_EQ(f.strobe_hz, 1.0f);
  EXPECT_EQ(f.persistence, 0.985f);
  EXPECT_EQ(f.reference_order, 24.0f);
  EXPECT_EQ(f.dispersion, 0.0f);
  EXPECT_EQ(f.focus, 0.7f);

  LiquidLabSettings tinted;
  // Elements are judged one by one: 2 is cut to 1, the text leaves the old 0.5 in place, and −1 is
  // raised to 0.
  tinted.reference_tint = {0.5f, 0.5f, 0.5f};
  read_liquid_lab_json(
      object({{"reference_tint", Value(Value::Array{Value::uint(2), Value("x"), Value::integer(-1)})}}),
      tinted);
  EXPECT_EQ(tinted.reference_tint, (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
  // An array of two elements is ignored as a whole; otherwise the zeros would show in the first
  // two channels.
  read_liquid_lab_json(object({{"reference_tint", Value(Value::Array{Value::uint(0), Value::uint(0)})}}),
                       tinted);
  EXPECT_EQ(tinted.reference_tint, (std::array<float, 3>{1.0f, 0.5f, 0.0f}));

  // A value that is not an object changes nothing.
  EXPECT_EQ(applied(Value(Value::Array{})), LiquidLabSettings{});
}

TEST(LiquidLab, DefaultObjectText) {
  // The text is fixed down to key order and digits. Settings are 32-bit floats widened to double
  // before printing, so 0.28 appears as 0.2800000011920929 while exact values such as 0.5 stay
  // short.
  const std::string text = json::write_value(liquid_lab_json(LiquidLabSettings{}), json::Style::Compact);
  EXPECT_EQ(
      text,
      "{\"aperture\":0.2800000011920929,\"approach\":\"next\",\"bloom\":0.10000000149011612,"
      "\"boundary_loss\":0.07999999821186066,\"calibration_strength\":0.0,\"contact_angle\":0.5,"
      "\"dispersion\":0.0,\"engine\":\"inherit\",\"focus\":0.699999988079071,\"intent\":0,"
      "\"light_size\":0.3499999940395355,\"look\":\"inherit\",\"multi_ring\":0.0,"
      "\"nonlinearity\":0.18000000715255737,\"optics\":0,\"pattern\":0,\"persistence\":0.8799999952316284,"
      "\"quality\":0,\"reference\":0,\"reference_defect\":0.0,\"reference_order\":0.0,\"reference_scale\":0."
      "5,"
      "\"reference_tint\":[1.0,1.0,1.0],\"ripple_strength\":0.7200000286102295,"
      "\"source_blur\":0.3499999940395355,\"spectral\":0.10000000149011612,\"streaming\":0.05000000074505806,"
      "\"strobe_hz\":12.0,\"suspension_concentration\":0.0,\"topology\":0.0,"
      "\"vessel_fidelity\":0.3499999940395355}");
}

TEST(LiquidLab, RoundTripThroughTheProcessWideSettings) {
  LiquidLabSettings s;
  s.legacy = true;
  s.engine = LiquidEngine::Natura;
  s.look = LiquidLook::Classic;
  s.pattern = 5;
  s.optics = 2;
  s.intent = 1;
  s.quality = 2;
  s.reference = 7;
  // 0.123 has no exact binary form, so the equality below holds only if the widened number narrows
  // back to the very same float.
  s.persistence = 0.123f;
  s.reference_order = 17.25f;
  s.reference_tint = {0.1f, 0.2f, 0.3f};
  // The rest of the test assumes untouched defaults in the shared settings; a test that ran
  // earlier and left changes behind would stop it here.
  ASSERT_EQ(liquid_lab_settings(), LiquidLabSettings{});

  apply_liquid_lab_json(liquid_lab_json(s));
  EXPECT_EQ(liquid_lab_settings(), s);
  EXPECT_EQ(build_liquid_lab_json(), liquid_lab_json(s));
  // A partial object changes only its own keys.
  apply_liquid_lab_json(object({{"strobe_hz", json::Value::floating(2.5)}}));
  LiquidLabSettings expected = s;
  expected.strobe_hz = 2.5f;
  EXPECT_EQ(liquid_lab_settings(), expected);

  // The default object names every key, so applying it undoes all changes. Without this step later
  // tests in the same process would see the values set here.
  apply_liquid_lab_json(liquid_lab_json(LiquidLabSettings{}));
  EXPECT_EQ(liquid_lab_settings(), LiquidLabSettings{});
}

}  // namespace
}  // namespace qlr::visual
