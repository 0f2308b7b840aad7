// The host-side settings of a sound as read from the parameters.

#include "params/host_snapshot_params.hpp"

#include <gtest/gtest.h>

#include <string>

#include "params/param_lookup.hpp"

namespace qlr {
namespace {

/// Sets a stepped parameter (choice, integer, switch) of the set to a plain step value.
void set_step(SynthParams& params, std::string_view id, std::int32_t value) {
  // The cast is unchecked, so the id must name a stepped parameter; a float id would be undefined
  // behaviour.
  auto& p = static_cast<framework::SteppedParam&>(test::param_by_id(params, id));
  // Goes through the normalized scale, so a step below the range, such as 0 for lfo2-num, still
  // ends at a value the parameter can hold.
  p.set_normalized(p.preview_normalized(value));
}

// Choices come through with their index unchanged, up to filter-kind 11. The rows that differ are
// the zeros given to the sync numerator and denominator, which read as 1.
TEST(HostSnapshotFromParams, ChoicesOutsideTheStoredRangesReadAsTheirFirst) {
  const struct {
    const char* id;
    std::int32_t value;
    // A captureless lambda converts to this pointer only if its return type is exactly
    // std::uint64_t, which is why the rows for num and den convert explicitly.
    std::uint64_t (*field)(const HostSnapshot&);
    std::uint64_t expected;
  } cases[] = {
      {"plate-shape", 0, [](const HostSnapshot& s) { return s.plate_shape; }, 0},
      {"plate-shape", 3, [](const HostSnapshot& s) { return s.plate_shape; }, 3},
      {"plate-shape", 4, [](const HostSnapshot& s) { return s.plate_shape; }, 4},
      {"container-shape", 2, [](const HostSnapshot& s) { return s.container_shape; }, 2},
      {"substance-type", 1, [](const HostSnapshot& s) { return s.substance; }, 1},
      {"plate-rig", 1, [](const HostSnapshot& s) { return s.plate_rig; }, 1},
      {"filter-kind", 11, [](const HostSnapshot& s) { return s.motus->filter_kind; }, 11},
      {"filter-kind", 0, [](const HostSnapshot& s) { return s.motus->filter_kind; }, 0},
      {"lfo2-num", 0, [](const HostSnapshot& s) { return std::uint64_t{s.motus->lfo[1].num}; }, 1},
      {"lfo2-num", 1, [](const HostSnapshot& s) { return std::uint64_t{s.motus->lfo[1].num}; }, 1},
      {"lfo2-num", 3, [](const HostSnapshot& s) { return std::uint64_t{s.motus->lfo[1].num}; }, 3},
      {"lfo3-den", 0, [](const HostSnapshot& s) { return std::uint64_t{s.motus->lfo[2].den}; }, 1},
      {"lfo1-shape", 4, [](const HostSnapshot& s) { return s.motus->lfo[0].shape; }, 4},
      {"lfo1-note", 2, [](const HostSnapshot& s) { return s.motus->lfo[0].note; }, 2},
      {"delay-note", 1, [](const HostSnapshot& s) { return s.delay->note; }, 1},
  };
  for (const auto& c : cases) {
    // Several rows share an id, so the trace carries the value as well.
    SCOPED_TRACE(std::string(c.id) + "=" + std::to_string(c.value));
    const std::shared_ptr<SynthParams> params = params_default();
    set_step(*params, c.id, c.value);
    EXPECT_EQ(c.field(host_snapshot_from_params(*params)), c.expected);
  }
}

// Floats are compared exactly because the snapshot must carry them over without rounding or
// rescaling.
TEST(HostSnapshotFromParams, FloatsPassAndRecordsAreAlwaysPresentWithoutAView) {
  const std::shared_ptr<SynthParams> params = params_default();
  params->liquid_surface_tension.set_value(40.0f);
  params->reverb_size.set_value(0.8f);
  params->delay_mod_rate.set_value(1.5f);
  // The snapshot puts env1 at env[0] and the modulation envelopes after it, so mod_envs[2] is read
  // back as env[3] and mod_envs[0] as env[1].
  params->mod_envs[2].on.set_value(false);
  params->env1.attack.set_value(42.0f);
  params->mod_envs[0].release.set_value(900.0f);
  params->fixed_mode.set_value(true);
  const HostSnapshot s = host_snapshot_from_params(*params);
  EXPECT_TRUE(s.fixed_mode);
  EXPECT_EQ(s.liquid_surface_tension, 40.0f);
  // Fatal, since the checks below dereference these records.
  ASSERT_TRUE(s.motus && s.reverb && s.delay);
  // The parameters alone supply no view, so it stays empty here.
  EXPECT_FALSE(s.view);
  EXPECT_EQ(s.reverb->size, 0.8f);
  EXPECT_EQ(s.delay->mod_rate, 1.5f);
  EXPECT_TRUE(s.motus->env[0].on) << "the first envelope has no switch";
  EXPECT_EQ(s.motus->env[0].attack_ms, 42.0f);
  EXPECT_EQ(s.motus->env[1].release_ms, 900.0f);
  EXPECT_FALSE(s.motus->env[3].on);
}

}  // namespace
}  // namespace qlr
