/*
 * Checks the translation of a sound, given as partials with frequency and amplitude, into the
 * FieldUniforms record for a plate, membrane or liquid. synthesize_field_uniforms drops unusable
 * partials, merges near neighbours, fills the scalar terms and then writes weighted modes into
 * mode_a and mode_b by a route that depends on substance, shape and edge. The synth helper runs it
 * on a fresh record, so two results can be compared byte by byte. Other tests pin the record's
 * memory layout and the frequency scale used for motion.
 */
#include "visual/core/field_synthesis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "visual/core/free_modes.hpp"
#include "visual/core/media.hpp"

namespace qlr::visual {
namespace {

using test::all_finite;
using test::membrane;
using test::steel_plate;
using test::water;

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

// Each call starts from a default record, so nothing leaks from one case to the next. Taking the
// partials by value lets tests pass braced lists.
FieldUniforms synth(std::vector<Partial> partials, const FieldMedium& medium, float time = 0.0f,
                    const FieldLook& look = {}) {
  FieldUniforms u;
  synthesize_field_uniforms(u, partials, medium, look, time, 0);
  return u;
}

// Mode weights can be negative, so the sum takes magnitudes; this is the quantity the synthesis
// scales to the excitation. Slots past num_modes are not counted.
float weight_sum(const FieldUniforms& u) {
  float s = 0.0f;
  for (std::uint32_t i = 0; i < u.num_modes; ++i) s += std::fabs(u.mode_a[i][2]);
  return s;
}

TEST(FieldRecord, ByteLayoutIsTheStoredOne) {
  // Two arrays of 128 slots at 16 bytes follow 208 bytes of scalars: 208 + 2048 = 2256 is the
  // start of mode_b, and 2256 + 2048 = 4304 the full size. Inserting or reordering a field shifts
  // these offsets.
  static_assert(sizeof(FieldUniforms) == 4304);
  FieldUniforms u;
  u.num_modes = 7;
  u.sh_flags = 1155.0f;
  u.light_tint[3] = 2.5f;
  u.mode_a[0][0] = 3.0f;
  u.mode_b[127][3] = -1.0f;
  unsigned char bytes[sizeof(FieldUniforms)];
  std::memcpy(bytes, &u, sizeof bytes);
  // Copies the bytes out instead of casting the pointer, which would break the alignment and
  // aliasing rules.
  auto f32_at = [&](std::size_t off) {
    float f;
    std::memcpy(&f, bytes + off, 4);
    return f;
  };
  std::uint32_t n;
  std::memcpy(&n, bytes + 4, 4);
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(f32_at(128), 1155.0f);
  EXPECT_EQ(f32_at(204), 2.5f);
  EXPECT_EQ(f32_at(208), 3.0f);
  EXPECT_EQ(f32_at(2256 + 127 * 16 + 12), -1.0f);
}

TEST(FieldSynthesis, OmegaVisIsALogarithmicImageOfTheFrequency) {
  struct Case {
    float f;
    float hz_on_screen;
  };
  // From 55 to 14080 Hz are eight octaves, mapped evenly onto 0.25 to 1.8 Hz. 440 Hz lies three
  // octaves up: 0.25 + 3/8·1.55 = 0.83125. Frequencies outside are held at the ends.
  for (const Case& c : {Case{20.0f, 0.25f}, Case{55.0f, 0.25f}, Case{440.0f, 0.83125f}, Case{14080.0f, 1.8f},
                        Case{20000.0f, 1.8f}}) {
    EXPECT_NEAR(field_omega_vis(c.f), c.hz_on_screen * TWO_PI, 1e-5f) << c.f;
  }
}

TEST(FieldSynthesis, SilenceGivesTheRestingRecord) {
  // Each partial is rejected for its own reason: 1e-4 is too weak, 9 Hz is too low despite its
  // amplitude, and the last has no amplitude.
  const std::vector<Partial> quiet{{440.0f, 1e-4f}, {9.0f, 0.5f}, {220.0f, 0.0f}};
  for (const FieldMedium& m :
       {steel_plate(SHAPE_SQUARE), steel_plate(SHAPE_CIRCLE, true), water(SHAPE_HEXAGON)}) {
    const FieldUniforms u = synth(quiet, m);
    EXPECT_EQ(u.num_modes, 0u);
    EXPECT_EQ(u.excitation, 0.0f);
    EXPECT_EQ(u.drive_gain, 0.0f);
    EXPECT_EQ(u.grain_jitter, 0.5f);
    EXPECT_EQ(u.bench_pulse, 1.0f);
    EXPECT_EQ(u.excite_sigma, 0.16f);
    EXPECT_EQ(u.sh_noise, 3e-5f);
    EXPECT_EQ(u.sh_dt, 0.009f);
    // Even at rest the sh_ terms differ by substance, so a liquid and a plate cannot share one set
    // of defaults.
    if (m.liquid != 0) {
      EXPECT_EQ(u.sh_q, 0.5f);
      EXPECT_EQ(u.sh_eps, -0.6f);
      EXPECT_EQ(u.sh_arg, 12.0f);
      EXPECT_EQ(u.sh_amp, 0.15f);
      EXPECT_EQ(u.fx[3], 0.0f);
    } else {
      EXPECT_EQ(u.sh_amp, 1.0f);
      EXPECT_EQ(u.sh_arg, 0.0f);
      EXPECT_EQ(u.fx[3], 0.4f);
    }
  }
}

TEST(FieldSynthesis, ScalarTermsOfASandPlate) {
  FieldMedium m = steel_plate(SHAPE_SQUARE);
  m.rotation = 45.0f;
  FieldLook look;
  look.micro_detail = 3.0f;
  look.morph = 1;
  const FieldUniforms u = synth({{440.0f, 0.5f}}, m, 0.0f, look);
  EXPECT_EQ(u.shape, 1u);
  EXPECT_EQ(u.substance, 0u);
  EXPECT_EQ(u.excitation, 0.5f);
  // 0.017 times the excitation 0.5, the same factor that the easing applies when it recomputes the
  // gain.
  EXPECT_FLOAT_EQ(u.drive_gain, 0.0085f);
  EXPECT_FLOAT_EQ(u.grain_jitter, 0.83f);
  EXPECT_NEAR(u.fx[3], 0.791251f, 1e-5f);  // ring-down of steel at 440 Hz
  EXPECT_NEAR(u.wave_speed2, 0.175220f, 1e-6f);
  EXPECT_FLOAT_EQ(u.damping, 0.008f);
  EXPECT_FLOAT_EQ(u.sh_res1, 0.01f / 0.15f);
  EXPECT_FLOAT_EQ(u.sh_res0, 1.333f);
  // A square turned by 45° reaches cos 45° + sin 45° = √2 times as far along each axis, so it is
  // shrunk by 1/√2 to stay in view.
  EXPECT_NEAR(u.rot_fit, 1.0f / std::sqrt(2.0f), 1e-6f);
  EXPECT_EQ(u.material, 1.0f);
  // The look asked for 3; the value is held at 1.
  EXPECT_EQ(u.micro_detail, 1.0f);
  EXPECT_EQ(u.aspect_y, 1.0f);

  m.plate_shape = SHAPE_RECTANGLE;
  m.rotation = 30.0f;
  const FieldUniforms r = synth({{440.0f, 0.5f}}, m);
  EXPECT_EQ(r.aspect_y, 0.75f);
  // With half sides 1 and 0.75 at 30° the horizontal reach is 0.866 + 0.75·0.5 = 1.241 and the
  // vertical one 0.5 + 0.75·0.866 = 1.150. The larger of the two sets the scale.
  EXPECT_NEAR(r.rot_fit, 1.0f / (0.75f * 0.5f + std::sqrt(3.0f) / 2.0f), 1e-6f);
}

TEST(FieldSynthesis, PartialsCloserThanHalfAPercentMerge) {
  const FieldMedium m = steel_plate(SHAPE_SQUARE);
  // 441 Hz is 0.23 % above 440 Hz. The amplitudes add to 0.6 and the frequency stays exactly 440,
  // otherwise the bytes would differ.
  const FieldUniforms two = synth({{440.0f, 0.3f}, {441.0f, 0.3f}}, m);
  const FieldUniforms one = synth({{440.0f, 0.6f}}, m);
  EXPECT_EQ(std::memcmp(&two, &one, sizeof one), 0);
}

TEST(FieldSynthesis, BeatPartnerSharesOmegaAndDriftsAtTheBeatRate) {
  // Figura liquid in a round vessel: every partial adds a still ring (omega 0) carrying the partial's
  // phase, and a rotating pair at the partial's omega.
  const FieldMedium m = water(SHAPE_CIRCLE, true);
  const float omega_440 = field_omega_vis(440.0f);
  struct Case {
    float time;
    float beat_phase;  // 446 − 440 Hz: one turn every 1/6 s
  };
  // 446 Hz is 1.4 % above 440 Hz, too far to merge but near enough to share its omega. The 6 Hz
  // difference turns the phase by 6/24 of a circle at the first time and by 6/12 at the second.
  for (const Case& c : {Case{1.0f / 24.0f, TWO_PI / 4.0f}, Case{1.0f / 12.0f, TWO_PI / 2.0f}}) {
    const FieldUniforms u = synth({{440.0f, 0.5f}, {446.0f, 0.5f}}, m, c.time);
    // Two partials with three modes each: one ring and one rotating pair.
    ASSERT_EQ(u.num_modes, 6u);
    int beat_rings = 0;
    for (std::uint32_t i = 0; i < u.num_modes; ++i) {
      const float omega = u.mode_a[i][3];
      EXPECT_TRUE(omega == 0.0f || omega == omega_440) << omega;
      // Only the ring of the 446 Hz partial may carry the beat phase; the ring of the 440 Hz
      // partial keeps another, so the count must be exactly one.
      if (omega == 0.0f && std::fabs(u.mode_b[i][1] - c.beat_phase) < 1e-4f) ++beat_rings;
    }
    EXPECT_EQ(beat_rings, 1) << c.time;
  }
}

TEST(FieldSynthesis, FixedSquarePlateModesAndNormalisation) {
  const FieldMedium m = steel_plate(SHAPE_SQUARE);
  // Driving the plate at the frequency of mode (1, 3) itself makes that mode the strongest, which
  // puts it in slot 0.
  const float f13 = bessel_mode_frequency(m, 1, 3);
  const FieldUniforms u = synth({{f13, 0.5f}}, m);
  ASSERT_GT(u.num_modes, 1u);
  EXPECT_EQ(u.mode_a[0][0], 1.0f);
  EXPECT_EQ(u.mode_a[0][1], 3.0f);
  EXPECT_NEAR(weight_sum(u), 0.5f, 1e-5f);
  for (std::uint32_t i = 0; i < u.num_modes; ++i) {
    const auto mm = static_cast<int>(u.mode_a[i][0]);
    const auto nn = static_cast<int>(u.mode_a[i][1]);
    EXPECT_EQ(u.mode_b[i][0], 1.0f);
    EXPECT_FALSE(mm == 0 && nn == 0);
    // A pair (m, n) and its mirror (n, m) share one slot with m ≤ n; the mirror term is expressed
    // by the partner sign checked below.
    EXPECT_LE(mm, nn);
    // Examples: (1, 3) has sum 4, remainder 0, sign +1; (0, 2) has remainder 2, sign −1; equal
    // orders have no mirror term and get 0.
    const float partner = mm == nn ? 0.0f : ((mm + nn) % 4 >= 2 ? -1.0f : 1.0f);
    EXPECT_EQ(u.mode_b[i][3], partner) << mm << "," << nn;
    EXPECT_FLOAT_EQ(u.mode_b[i][1], (mm + nn) / 2.0f);
  }
}

TEST(FieldSynthesis, AtMost24StrongestModesInDescendingOrder) {
  std::vector<Partial> chord;
  for (float f : {110.0f, 165.0f, 220.0f, 330.0f, 440.0f, 660.0f, 880.0f, 1320.0f})
    chord.push_back({f, 0.2f});
  for (const FieldMedium& m :
       {membrane(SHAPE_CIRCLE), steel_plate(SHAPE_RECTANGLE), membrane(SHAPE_HEXAGON)}) {
    const FieldUniforms u = synth(chord, m);
    ASSERT_EQ(u.num_modes, 24u);
    for (std::uint32_t i = 1; i < u.num_modes; ++i) {
      // Order goes by magnitude, since a strong mode may have a negative weight.
      EXPECT_GE(std::fabs(u.mode_a[i - 1][2]), std::fabs(u.mode_a[i][2]));
    }
    // The eight amplitudes add up to 1.6, so the sum shows the excitation limit of 1.
    EXPECT_NEAR(weight_sum(u), 1.0f, 1e-5f);
  }
}

TEST(FieldSynthesis, TriangleKeepsAngularOrdersDivisibleByThree) {
  FieldMedium m = membrane(4);
  // An off-centre, partly focused exciter brings in angular orders above 0; a centred one would
  // make the divisibility check say little.
  m.excite_focus = 0.5f;
  m.excite_x = 0.3f;
  std::vector<Partial> chord{{200.0f, 0.3f}, {517.0f, 0.3f}, {1400.0f, 0.3f}};
  const FieldUniforms u = synth(chord, m);
  ASSERT_GT(u.num_modes, 0u);
  for (std::uint32_t i = 0; i < u.num_modes; ++i) {
    // In family 0 the second component of mode_a is the angular order. Only orders that repeat
    // every third of a turn fit the triangle.
    const auto order = static_cast<int>(u.mode_a[i][1]);
    EXPECT_EQ(order % 3, 0);
    EXPECT_LE(order, 21);
    EXPECT_EQ(u.mode_b[i][0], 0.0f);
  }
}

TEST(FieldSynthesis, ExciterOnACornerIsPulledInOnRoundShapesOnly) {
  FieldMedium m = membrane(SHAPE_CIRCLE);
  m.excite_x = 1.5f;
  m.excite_y = 1.0f;
  const FieldUniforms round = synth({{440.0f, 0.5f}}, m);
  // Both coordinates are first limited to 1, then the point moves along its direction to radius
  // 0.98. Equal results prove that order: pulling in (1.5, 1) directly would leave x larger than
  // y.
  EXPECT_FLOAT_EQ(round.excite_x, 0.98f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(round.excite_y, 0.98f / std::sqrt(2.0f));
  EXPECT_EQ(round.excite_focus, 0.0f);
  m.plate_shape = SHAPE_SQUARE;
  const FieldUniforms square = synth({{440.0f, 0.5f}}, m);
  EXPECT_EQ(square.excite_x, 1.0f);
  EXPECT_EQ(square.excite_y, 1.0f);
}

TEST(FieldSynthesis, FreeEdgePlatesUseTheirDrivenResponses) {
  FieldMedium square = steel_plate(SHAPE_SQUARE, true);
  square.excite_focus = 0.7f;
  const FieldUniforms s = synth({{300.0f, 0.4f}, {750.0f, 0.4f}}, square);
  // More than 24 modes shows that the cap for fixed edges does not apply here; the limit is the
  // 128 slots of the record.
  EXPECT_GT(s.num_modes, 24u);
  EXPECT_LE(s.num_modes, 128u);
  EXPECT_EQ(s.excite_focus, 0.7f);
  for (std::uint32_t i = 0; i < s.num_modes; ++i) EXPECT_EQ(s.mode_b[i][0], 1.0f);

  FieldMedium disc = steel_plate(SHAPE_CIRCLE, true);
  disc.excite_x = 0.5f;
  disc.excite_focus = 1.0f;
  const FieldUniforms d = synth({{300.0f, 0.4f}}, disc);
  ASSERT_GT(d.num_modes, 0u);
  for (std::uint32_t i = 0; i < d.num_modes; ++i) {
    bool tabulated = false;
    for (const FreeDiscMode& row : FREE_DISC_MODES) {
      // Root and coefficient have to come from the same table row. Exact equality works because
      // the root is taken from the same lambda2 value on both sides.
      tabulated |= d.mode_a[i][0] == std::sqrt(row.lambda2) && d.mode_b[i][3] == row.c;
    }
    EXPECT_TRUE(tabulated) << i;
    // The disc route reports no focus even though 1.0 was requested, while the free square above
    // keeps its 0.7.
    EXPECT_EQ(d.excite_focus, 0.0f);
  }

  // A membrane has no free-plate modes: the free square stays empty, the free circle falls back to
  // the fixed-rim membrane.
  FieldMedium soft_square = membrane(SHAPE_SQUARE);
  soft_square.free_edge = 1;
  EXPECT_EQ(synth({{300.0f, 0.4f}}, soft_square).num_modes, 0u);
  FieldMedium soft_disc = membrane(SHAPE_CIRCLE);
  soft_disc.free_edge = 1;
  const FieldUniforms fallback = synth({{300.0f, 0.4f}}, soft_disc);
  soft_disc.free_edge = 0;
  const FieldUniforms fixed = synth({{300.0f, 0.4f}}, soft_disc);
  EXPECT_EQ(std::memcmp(&fallback, &fixed, sizeof fixed), 0);
}

TEST(FieldSynthesis, NaturaLiquidDrivesTheFaradayPatternFromTheStrongestPartial) {
  const FieldUniforms u = synth({{200.0f, 0.5f}}, water(SHAPE_CIRCLE));
  // With a single partial the whole pattern is described by the sh_ terms, so the mode list stays
  // empty.
  EXPECT_EQ(u.num_modes, 0u);
  EXPECT_EQ(u.substance, 1u);
  EXPECT_EQ(u.sh_flags, 0.0f);
  EXPECT_NEAR(u.sh_arg, 33.38225f, 1e-3f);
  EXPECT_NEAR(u.sh_eps, 0.419903f, 1e-5f);
  EXPECT_NEAR(u.sh_q, 0.948555f, 1e-5f);
  EXPECT_EQ(u.sh_g2, 0.0f);
  EXPECT_NEAR(u.sh_amp, 0.712800f, 1e-5f);
  EXPECT_FLOAT_EQ(u.sh_omega, field_omega_vis(200.0f));

  // A second partial far from the strongest one is drawn as waves and scales the drive.
  const FieldUniforms two = synth({{200.0f, 0.5f}, {700.0f, 0.25f}}, water(SHAPE_SQUARE));
  EXPECT_EQ(two.num_modes, 4u);
  // The second partial holds 0.25/0.75 of the total amplitude; times the excitation 0.75 and the
  // factor 0.9 its four waves share 0.225.
  EXPECT_NEAR(weight_sum(two), 0.25f / 0.75f * 0.75f * 0.9f, 1e-5f);
  for (std::uint32_t i = 0; i < two.num_modes; ++i) EXPECT_EQ(two.mode_b[i][0], 3.0f);
}

TEST(FieldSynthesis, NonFinitePartialsNeverReachTheRecord) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // Besides NaN and infinity the lists hold 3e38, which is finite, but two of them overflow a
  // float when added, so checking the inputs one at a time is not enough.
  const std::vector<std::vector<Partial>> bad{
      {{nan, 0.5f}},
      {{inf, 0.5f}, {-inf, 0.5f}},
      {{440.0f, nan}, {220.0f, inf}},
      {{440.0f, 3e38f}, {445.0f, 3e38f}, {1e30f, 1.0f}},
      {{440.0f, 0.5f}, {nan, nan}, {1e30f, 3e38f}},
  };
  // The media cover the different routes through the synthesis: fixed and free plates, round and
  // triangular membranes, and both kinds of liquid.
  std::vector<FieldMedium> media{steel_plate(SHAPE_SQUARE),
                                 steel_plate(SHAPE_SQUARE, true),
                                 steel_plate(SHAPE_CIRCLE, true),
                                 membrane(SHAPE_CIRCLE),
                                 membrane(4),
                                 water(SHAPE_CIRCLE),
                                 water(SHAPE_HEXAGON, true)};
  for (std::size_t mi = 0; mi < media.size(); ++mi) {
    for (std::size_t pi = 0; pi < bad.size(); ++pi) {
      EXPECT_TRUE(all_finite(synth(bad[pi], media[mi], 0.37f))) << "medium " << mi << " partials " << pi;
    }
    // Unusable partials must act as if they had never been passed: the record equals the silent
    // one in every byte.
    const FieldUniforms dropped = synth({{nan, 0.5f}, {440.0f, nan}}, media[mi]);
    const FieldUniforms silent = synth({}, media[mi]);
    EXPECT_EQ(std::memcmp(&dropped, &silent, sizeof silent), 0) << mi;
  }
}

}  // namespace
}  // namespace qlr::visual
