// The forge over many seeded rolls: the invariants of each mode, the names and the hand-over.
#include <gtest/gtest.h>

#include <cmath>

#include <set>

#include "workers/load_handover.hpp"
#include "gui/canvas/forge.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr::canvas {
namespace {

// Starts with reverb and motus present and with focus and rotation away from zero, so a roll that
// resets these two can be told from one that leaves them as they were.
HostSnapshot full_host() {
  HostSnapshot h;
  h.reverb = ReverbSnapshot{};
  h.motus = MotusSnapshot{};
  h.excite_focus = 0.7f;
  h.plate_rotation = 33.0f;
  return h;
}

// Mode 0. One generator with a fixed seed runs through all 300 rolls, so each roll continues from
// where the last one left the random state.
TEST(Forge, WeaveRolls) {
  std::mt19937_64 gen(7);
  const auto bases = house_pitches_in_range(house_pitches);
  EXPECT_EQ(bases, (std::vector<double>{108, 144, 162, 216, 288, 324, 432}));
  for (int i = 0; i < 300; ++i) {
    const ForgedPatch f = forge_patch(gen, 0, full_host());
    const auto& q = f.patch.quick;
    ASSERT_TRUE(q[0].enabled && q[1].enabled);
    // The optional is dereferenced next, hence the assertion. The search then compares doubles
    // exactly, so a base pitch has to reach the patch unrounded.
    ASSERT_TRUE(q[0].frequency_override);
    EXPECT_NE(std::find(bases.begin(), bases.end(), *q[0].frequency_override), bases.end());
    EXPECT_EQ(q[0].cymatics_source, CymaticsSource::kLeft);
    EXPECT_EQ(q[1].cymatics_source, CymaticsSource::kRight);
    EXPECT_EQ(q[1].follow.mode, FollowMode::kRatio);
    EXPECT_EQ(q[1].follow.target, 0);
    EXPECT_GE(q[1].fine_tuning, 1.5f);
    EXPECT_LT(q[1].fine_tuning, 6.0f);
    const bool third = q[2].enabled;
    if (third) {
      EXPECT_EQ(q[2].cymatics_source, CymaticsSource::kZ);
    }
    // Checked in both directions: the message names a Z part when the third oscillator is on, and
    // leaves it out when it is off.
    EXPECT_EQ(f.message.find(", Z = ") != std::string::npos, third);
    ASSERT_TRUE(f.host.view);
    EXPECT_TRUE(f.host.view->lissajous_mode);
    EXPECT_TRUE(f.host.fixed_mode);
    // The host went in with 0.7 and 33 degrees; a weave sets both back to zero and does not carry
    // them over.
    EXPECT_EQ(f.host.excite_focus, 0.0f);
    EXPECT_EQ(f.host.plate_rotation, 0.0f);
    ASSERT_TRUE(f.host.reverb);
    EXPECT_TRUE(f.host.reverb->on);
    EXPECT_GE(f.host.reverb->size, 0.40f);
    EXPECT_LT(f.host.reverb->mix, 0.30f);
    EXPECT_EQ(f.codex_tab, std::optional<std::uint8_t>(0));
  }
}

// Mode 1: a single figure on the sand plate, with sizes and membrane values held inside the ranges
// below.
TEST(Forge, FigureRolls) {
  std::mt19937_64 gen(11);
  std::set<std::uint64_t> shapes;
  for (int i = 0; i < 300; ++i) {
    const ForgedPatch f = forge_patch(gen, 1, full_host());
    const auto& q = f.patch.quick;
    ASSERT_TRUE(q[0].frequency_override);
    EXPECT_GE(*q[0].frequency_override, 60.0);
    EXPECT_LE(*q[0].frequency_override, 2400.0);
    EXPECT_EQ(f.host.substance, 0u);
    EXPECT_LE(f.host.plate_shape, 1u);
    shapes.insert(f.host.plate_shape);
    EXPECT_GE(f.host.sand_size, 24.0f);
    EXPECT_LE(f.host.sand_size, 38.0f);
    // Exact equality works because the same rounding is repeated: 24.3 becomes 243 and then 24.3
    // again, while 24.34 would come back as 24.3 and fail.
    EXPECT_EQ(f.host.sand_size, std::round(f.host.sand_size * 10.0f) / 10.0f) << "a tenth of a centimetre";
    EXPECT_GE(f.host.membrane_tension, 1200.0f);
    EXPECT_LT(f.host.membrane_thickness, 2.2f);
    EXPECT_EQ(f.host.membrane_density, 645.0f);
    EXPECT_EQ(f.host.membrane_elasticity, 0.0f);
    EXPECT_FALSE(f.host.view->lissajous_mode);
    EXPECT_FALSE(f.codex_tab.has_value());
    EXPECT_NE(f.name.find("\u2022"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(f.message.rfind("Forged figure \u2014 ", 0), 0u);
    if (q[1].enabled) {
      EXPECT_EQ(q[1].gain, 0.35f);
    }
  }
  // Shapes are held to 0 or 1 above, so two distinct values mean that both plates turned up within
  // the 300 rolls.
  EXPECT_EQ(shapes.size(), 2u) << "square-plate figures come when the polar draw fails";
}

// Mode 2: a carrier on the liquid plate that is either binaural or isochronic. The two kinds
// differ in their route, codex tab and message, so each roll is sorted first and then checked
// against its own set.
TEST(Forge, EntrainRolls) {
  std::mt19937_64 gen(13);
  const auto carriers = drone_carriers();
  EXPECT_EQ(carriers.size(), 19u);
  int iso = 0;
  for (int i = 0; i < 400; ++i) {
    const ForgedPatch f = forge_patch(gen, 2, full_host());
    const auto& q = f.patch.quick;
    ASSERT_TRUE(q[0].frequency_override);
    EXPECT_LE(*q[0].frequency_override, 400.0);
    EXPECT_GE(*q[0].frequency_override, 90.0);
    EXPECT_EQ(f.host.substance, 1u);
    EXPECT_GE(f.host.liquid_size, 16.0f);
    EXPECT_LE(f.host.liquid_size, 26.0f);
    EXPECT_EQ(f.host.liquid_size, std::round(f.host.liquid_size * 10.0f) / 10.0f)
        << "a tenth of a centimetre";
    // The first oscillator's follow mode decides the kind: kBwe marks a binaural roll, and any
    // other mode counts as isochronic.
    const bool isochronic = q[0].follow.mode != FollowMode::kBwe;
    iso += isochronic;
    if (isochronic) {
      // The pulse is a route from source 1 to destination 0 with amount 0.85, switched on; it
      // comes together with the first LFO running.
      EXPECT_EQ(f.patch.mod_matrix[0], (ModRouting{1, 0, 0.85f, true, 0}));
      EXPECT_TRUE(f.host.motus->lfo[0].on);
      EXPECT_EQ(f.codex_tab, std::optional<std::uint8_t>(2));
      EXPECT_NE(f.message.find("Works on speakers too."), std::string::npos);
    } else {
      // A binaural roll leaves the first route at its default, since the beat comes from the
      // frequency split between the ears.
      EXPECT_EQ(f.patch.mod_matrix[0], ModRouting{});
      EXPECT_GT(q[0].follow.bwe_delta_hz, 0.0f);
      EXPECT_NE(f.message.find("Best with headphones."), std::string::npos);
    }
    const auto& r = q[1].follow;
    // Numerator and denominator are checked separately, so 1/2, 1/3, 2/2 and 2/3 pass.
    EXPECT_TRUE((r.ratio_num == 1 || r.ratio_num == 2) && (r.ratio_den == 2 || r.ratio_den == 3));
    EXPECT_EQ(f.host.motus->env[0].sustain, 0.8f);
  }
  // Between 101 and 219 of the 400 rolls must be isochronic, which also guarantees that both
  // branches above have run.
  EXPECT_GT(iso, 100);
  EXPECT_LT(iso, 220);
  // Without reverb or motus the forge skips what lives there and still writes the route.
  std::mt19937_64 other(5);
  for (int i = 0; i < 50; ++i) {
    const ForgedPatch f = forge_patch(other, 2, HostSnapshot{});
    EXPECT_FALSE(f.host.reverb || f.host.motus);
  }
}

TEST(Forge, FiltersKeepTableOrderAndTheirBounds) {
  // The factory tables: the first six beat bands; the seven house pitches from 108 to 432 Hz.
  const auto calm = calm_beat_bands(beat_bands);
  ASSERT_EQ(calm.size(), 6u);
  // Compares addresses: the filter returns pointers into the caller's table, not copies, so that
  // table must outlive the result.
  for (std::size_t i = 0; i < calm.size(); ++i) EXPECT_EQ(calm[i], &beat_bands[i]);
  EXPECT_EQ(house_pitches_in_range(house_pitches), (std::vector<double>{108, 144, 162, 216, 288, 324, 432}));
  // Tags match exactly; both ends of the pitch range are kept.
  const BeatBand bands[] = {{"a", "Theta", "", 1}, {"b", "beta", "", 2}, {"c", "delta", "", 3}, {"d", "", "", 4}};
  const auto picked = calm_beat_bands(bands);
  // "Theta", "beta" and the empty tag drop out, which leaves the third entry alone.
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], &bands[2]);
  const CarrierTone tones[] = {{"", 107.99}, {"", 432}, {"", 108}, {"", 432.01}};
  // 107.99 and 432.01 fall just outside. 432 stays ahead of 108 because the result is not sorted.
  EXPECT_EQ(house_pitches_in_range(tones), (std::vector<double>{432, 108}));
  // Figures of one kind, in table order: 1 the circular plate, 0 the square one.
  for (std::uint8_t kind : {0, 1}) {
    const auto figures = figures_of_kind(figure_recipes, kind);
    EXPECT_FALSE(figures.empty());
    for (std::size_t i = 0; i < figures.size(); ++i) {
      EXPECT_EQ(figures[i]->polar, kind == 1);
      // Both pointers lie in the same table, so rising addresses prove that table order is kept
      // and that no figure appears twice.
      if (i > 0) {
        EXPECT_LT(figures[i - 1], figures[i]);
      }
    }
  }
  EXPECT_TRUE(figures_of_kind({}, 1).empty());
}

TEST(Forge, NamesAndFate) {
  // The tag "theta" becomes its Greek letter. The capitalised "Theta" two lines down finds no
  // letter, and a middle dot stands in its place.
  EXPECT_EQ(drone_name(8, "theta", 6.0f, 216.0), "Breath \u03b8 6.00 \u00b7 216");
  EXPECT_EQ(drone_name(5, "beta", 7.83f, 136.1), "Stillness \u03b2 7.83 \u00b7 136");
  EXPECT_EQ(drone_name(6, "Theta", 2.0f, 108.0), "Tide \u00b7 2.00 \u00b7 108");
  std::mt19937_64 gen(42);
  std::array<int, 3> counts{};
  // The upper bound is exclusive: a result of 3 would index past the end of counts. Each value is
  // expected 1000 times with a standard deviation of about 26, so a margin of 100 is wide.
  for (int i = 0; i < 3000; ++i) ++counts[random_in_range(gen, 0, 3)];
  for (int c : counts) {
    EXPECT_GT(c, 900);
    EXPECT_LT(c, 1100);
  }
  int heads = 0;
  for (int i = 0; i < 10000; ++i) heads += random_bool(gen, 0.3);
  // 10000 draws at 0.3 give 3000 on average with a standard deviation of about 46, well within
  // 200.
  EXPECT_NEAR(heads, 3000, 200);
  EXPECT_FALSE(random_bool(gen, 0.0));
  EXPECT_TRUE(random_bool(gen, 1.0));
}

// The roll's result leaves by two ways, the engine state through params and the host part through
// load_handover(), while the editor state is marked as an unsaved patch without a file.
TEST(Forge, RollHandsThePatchOverAsALoadedPresetDoes) {
  auto params = std::make_shared<SynthParams>();
  GuiState state;
  state.codex_tab = 1;  // the library stays open
  state.loaded_preset_path = "/tmp/x.qlr2";
  const std::uint64_t before = params->state_generation.load();
  forge_roll_with(editor_random(), *params, state, 0.0, 0);
  // Exactly one step: the roll counts as a single new state.
  EXPECT_EQ(params->state_generation.load(), before + 1);
  EXPECT_TRUE(params->engine_state.read()->quick[1].enabled);
  const auto host = load_handover().loaded_host.take();
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->view && host->view->lissajous_mode);
  EXPECT_FALSE(state.loaded_preset_path);
  EXPECT_TRUE(state.unsaved_edits);
  // A weave carries codex tab 0, yet the tab that is already open wins.
  EXPECT_EQ(state.codex_tab, 1);
  EXPECT_TRUE(state.comet_started);
  EXPECT_EQ(state.preset_description.rfind("Forged weave", 0), 0u);
}

}  // namespace
}  // namespace qlr::canvas
