/*
 * Pins down how parameters convert between plain values, normalized 0 to 1 values, text and the
 * numbers a host sees. Ranges do the arithmetic, the parameter kinds add clamping, stepping and a
 * modulation offset on top, and the host functions translate to and from host units. Expected
 * values are mostly exact, since hosts and saved states depend on both directions agreeing. The
 * last test covers the gesture interface through which a parameter is changed in begin, set, end
 * order.
 */
#include "framework/params/param.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/params/host_params.hpp"
#include "framework/params/param_set.hpp"

namespace qlr::framework {
namespace {

TEST(Ranges, SkewedRangeMapsBothWays) {
  // The position within the range is raised to the skew: 2000 Hz gives (1980 / 19980)^0.25, about
  // 0.56. Going back takes the inverse power: 0.5^4 = 0.0625, and 20 + 0.0625 * 19980 = 1268.75.
  const auto cutoff = FloatRange::skewed(20.0f, 20000.0f, 0.25f);
  EXPECT_NEAR(cutoff.normalize(2000.0f), std::pow(1980.0 / 19980.0, 0.25), 1e-6);
  EXPECT_NEAR(cutoff.unnormalize(0.5f), 1268.75f, 1e-2f);
  EXPECT_EQ(cutoff.normalize(5.0f), 0.0f);  // clamped first
  EXPECT_EQ(cutoff.normalize(1e9f), 1.0f);
  // NaN fails ordinary comparisons and could slip through a plain clamp, so its result is fixed at
  // the lower end.
  EXPECT_EQ(cutoff.normalize(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(cutoff.unnormalize(-1.0f), 20.0f);
  EXPECT_EQ(cutoff.unnormalize(2.0f), 20000.0f);
  for (float n : {0.0f, 0.1f, 0.379f, 0.9f, 1.0f})
    EXPECT_NEAR(cutoff.normalize(cutoff.unnormalize(n)), n, 1e-6f);

  const auto lin = FloatRange::linear(-1.0f, 1.0f);
  EXPECT_EQ(lin.normalize(0.0f), 0.5f);
  EXPECT_EQ(lin.unnormalize(0.75f), 0.5f);
}

TEST(Ranges, IntegerRangeRoundsToSteps) {
  const IntRange voices{1, 7};
  EXPECT_EQ(voices.step_count(), 6u);
  EXPECT_FLOAT_EQ(voices.normalize(3), 2.0f / 6.0f);
  EXPECT_EQ(voices.unnormalize(0.49f), 4);  // 1 + round(2.94)
  EXPECT_EQ(voices.unnormalize(-3.0f), 1);
  EXPECT_EQ(voices.normalize(100), 1.0f);
  // A range with a single value has no width to divide by; it yields 0 instead of 0 / 0.
  EXPECT_EQ((IntRange{5, 5}).normalize(5), 0.0f);
}

TEST(Params, FloatKeepsPlainAndNormalizedTogether) {
  FloatParam p = FloatParam("Cutoff", 2000.0f, FloatRange::skewed(20.0f, 20000.0f, 0.25f)).with_unit(" Hz");
  EXPECT_EQ(p.value(), 2000.0f);
  EXPECT_EQ(p.unmodulated_normalized(), p.default_normalized());
  p.set_value(1e6f);
  EXPECT_EQ(p.value(), 20000.0f);
  EXPECT_EQ(p.unmodulated_normalized(), 1.0f);
  p.set_normalized(0.5f);
  EXPECT_NEAR(p.value(), 1268.75f, 1e-2f);
  EXPECT_EQ(p.unmodulated_normalized(), 0.5f);
  // The default text is the shortest one that reads back, and the default parse is the number parse.
  EXPECT_EQ(p.normalized_to_text(1.0f, true), "20000 Hz");
  // Parsing ignores outer spaces and the unit, and returns a normalized value without storing it;
  // the last check relies on the parameter being untouched.
  EXPECT_EQ(p.text_to_normalized(" 20000 Hz "), 1.0f);
  EXPECT_EQ(p.text_to_normalized("loud"), std::nullopt);
  EXPECT_NEAR(p.value(), 1268.75f, 1e-2f);  // a refused text changes nothing
}

TEST(Params, ModulationOffsetsTheValueButNotWhatIsSaved) {
  // The offset is in normalized units. Plain 0.5 on 0 to 2 is 0.25 normalized; adding 0.25 gives
  // 0.5, which is plain 1.0. The unmodulated pair stays as set, so modulation does not leak into
  // what is saved.
  FloatParam p("Mix", 0.5f, FloatRange::linear(0.0f, 2.0f));
  p.set_modulation_offset(0.25f);
  EXPECT_EQ(p.unmodulated_value(), 0.5f);
  EXPECT_EQ(p.unmodulated_normalized(), 0.25f);
  EXPECT_EQ(p.modulated_normalized(), 0.5f);
  EXPECT_EQ(p.value(), 1.0f);
  p.set_normalized(0.9f);  // the offset stays and the sum is held at the top
  EXPECT_EQ(p.modulated_normalized(), 1.0f);
  EXPECT_EQ(p.value(), 2.0f);
  // An offset that is not finite is replaced by 0, so the value falls back to the unmodulated one.
  p.set_modulation_offset(std::numeric_limits<float>::infinity());
  EXPECT_EQ(p.modulation_offset(), 0.0f);
  EXPECT_EQ(p.value(), p.unmodulated_value());

  IntParam steps("Steps", 0, IntRange{0, 4});
  steps.set_modulation_offset(0.3f);  // 1.2 steps: the nearest whole step
  EXPECT_EQ(steps.value(), 1);
  EXPECT_EQ(steps.unmodulated_value(), 0);
}

TEST(Params, SteppedKindsTakeWholeSteps) {
  IntParam voices("Voices", 1, IntRange{1, 7});
  // 0.49 * 6 steps = 2.94, rounded to step 3, so the plain value is 1 + 3 = 4. The stored
  // normalized value becomes 3 / 6, not the 0.49 passed in.
  voices.set_normalized(0.49f);
  EXPECT_EQ(voices.value(), 4);
  EXPECT_FLOAT_EQ(voices.unmodulated_normalized(), 0.5f);  // snapped to the step
  EXPECT_EQ(voices.text_to_normalized("12"), 1.0f);        // clamped
  EXPECT_EQ(voices.text_to_normalized("2.5"), std::nullopt);
  EXPECT_EQ(voices.normalized_to_text(0.0f, true), "1");

  BoolParam on("On", false);
  // Exactly one half still reads as off; the value has to be above it to be on.
  EXPECT_EQ(on.normalized_to_text(0.5f, true), "Off");
  EXPECT_EQ(on.normalized_to_text(0.51f, true), "On");
  EXPECT_EQ(on.text_to_normalized("TRUE"), 1.0f);
  // Unlike the number and choice parsers, this one does not refuse an unknown word: it reads as
  // off.
  EXPECT_EQ(on.text_to_normalized("yes"), 0.0f);
  on.set_normalized(0.7f);
  EXPECT_TRUE(on.value());

  EnumParam shape("Shape", 1, {"Sine", "Triangle", "Saw", "Square", "S&H"});
  // Five choices make four steps, so index 1 sits at 1 / 4 and "Saw", index 2, at 2 / 4. Choice
  // names must match in case, and an index past the end is held at the last one.
  EXPECT_EQ(shape.index(), 1u);
  EXPECT_FLOAT_EQ(shape.default_normalized(), 0.25f);
  EXPECT_EQ(shape.text_to_normalized("Saw"), 0.5f);
  EXPECT_EQ(shape.text_to_normalized("saw"), std::nullopt);
  EXPECT_EQ(shape.normalized_to_text(1.0f, true), "S&H");
  shape.set_index(99);
  EXPECT_EQ(shape.index(), 4u);
}

TEST(HostParams, NumericIdsFollowTheStringIds) {
  // The numbers are written out as literals so that a change in the mapping shows up here;
  // comparing two computed ids would not reveal it.
  EXPECT_EQ(host_param_id("volume"), 1336600346u);
  EXPECT_EQ(host_param_id("osc-gain_1"), 879632895u);
  EXPECT_EQ(host_param_id(""), 0u);
}

TEST(HostParams, IntegersShowTheirOwnNumbersChoicesTheirIndex) {
  IntParam voices("Unison", 1, IntRange{1, 7});
  IntParam octave("Octave", 0, IntRange{-4, 4});
  EnumParam shape("Shape", 1, {"Sine", "Triangle", "Saw", "Square", "S&H"});
  FloatParam gain("Gain", 0.5f, FloatRange::linear(0.0f, 1.0f));
  BoolParam bypass = BoolParam("Bypass", false).with_flags(ParamFlags::Bypass);
  BoolParam hidden = BoolParam("Hidden", true).with_flags(ParamFlags::Hidden);
  IntParam fixed = IntParam("Fixed", 0, IntRange{0, 3}).with_flags(ParamFlags::NonAutomatable);

  const auto vi = host_param_info({"voices", voices, "Oscillator 2"});
  EXPECT_EQ(vi.id, host_param_id("voices"));
  EXPECT_EQ(vi.name, "Unison");
  EXPECT_EQ(vi.module, "Oscillator 2");
  EXPECT_EQ(vi.flags, HostParamFlags::Automatable | HostParamFlags::Modulatable | HostParamFlags::Stepped);

  // Range, default, and a host value against the value and text it stands for.
  struct Case {
    SteppedParam* param;
    double min, max, default_value, host, text_of_host;
    std::int32_t plain;
  };
  // Steps are shown to the host in plain units. For octave, host 1.0 is (1 + 4) / 8 = 0.625
  // normalized, which is plain 1 again; a choice uses its index, starting at 0.
  const Case cases[] = {
      {&voices, 1.0, 7.0, 1.0, 3.0, 3.0, 3},
      {&octave, -4.0, 4.0, 0.0, 1.0, 1.0, 1},
      {&shape, 0.0, 4.0, 1.0, 2.0, 2.0, 2},
  };
  for (const Case& c : cases) {
    const auto info = host_param_info({"x", *c.param, ""});
    EXPECT_EQ(info.min_value, c.min) << c.param->name();
    EXPECT_EQ(info.max_value, c.max) << c.param->name();
    EXPECT_EQ(info.default_value, c.default_value) << c.param->name();
    // This must come before the host value is set, since it relies on the parameter still holding
    // its default.
    EXPECT_EQ(host_value(*c.param), c.default_value) << c.param->name();
    set_host_value(*c.param, c.host);
    EXPECT_EQ(c.param->preview_plain(c.param->unmodulated_normalized()), c.plain) << c.param->name();
    EXPECT_EQ(host_value(*c.param), c.host) << c.param->name();
  }
  // The text functions work on the number handed in, not on the parameter's current value: octave
  // stands at 1 after the loop, yet 0.0 reads "0".
  EXPECT_EQ(host_value_to_text(octave, 0.0), "0");
  EXPECT_EQ(host_value_to_text(octave, -4.0), "-4");
  EXPECT_EQ(host_value_to_text(voices, 7.0), "7");
  EXPECT_EQ(host_text_to_value(voices, "4"), 4.0);
  EXPECT_EQ(host_text_to_value(octave, "-2"), -2.0);
  EXPECT_EQ(host_value_to_text(shape, 4.0), "S&H");
  // Out of range, the host's numbers are held at the ends.
  set_host_value(octave, 9.0);
  EXPECT_EQ(octave.value(), 4);
  set_host_value(voices, -3.0);
  EXPECT_EQ(voices.value(), 1);
  // A modulation of one step in host units moves one step.
  octave.set_value(0);
  // One host unit is one of eight steps, an offset of 0.125 normalized. From 0.5 that gives 0.625,
  // which is plain 1, while host_value still reports the unmodulated 0.
  set_host_modulation(octave, 1.0);
  EXPECT_EQ(octave.value(), 1);
  EXPECT_EQ(host_value(octave), 0.0);

  const auto gi = host_param_info({"gain", gain, ""});
  EXPECT_EQ(gi.max_value, 1.0);
  EXPECT_EQ(gi.default_value, 0.5);
  EXPECT_EQ(gi.flags, HostParamFlags::Automatable | HostParamFlags::Modulatable);
  set_host_modulation(gain, 0.25);
  EXPECT_EQ(gain.value(), 0.75f);
  EXPECT_EQ(host_value(gain), 0.5);  // the host's own value stays unmodulated

  // Flags change what the host may do: Bypass is added to the usual set, Hidden brings ReadOnly
  // and takes away automation and modulation, and NonAutomatable takes away both as well.
  EXPECT_EQ(host_param_info({"b", bypass, ""}).flags, HostParamFlags::Automatable |
                                                          HostParamFlags::Modulatable |
                                                          HostParamFlags::Stepped | HostParamFlags::Bypass);
  EXPECT_EQ(host_param_info({"h", hidden, ""}).flags,
            HostParamFlags::Hidden | HostParamFlags::ReadOnly | HostParamFlags::Stepped);
  EXPECT_EQ(host_param_info({"f", fixed, ""}).flags, HostParamFlags::Stepped);
}

TEST(HostParams, BadHostNumbersStayInRange) {
  FloatParam gain("Gain", 0.5f, FloatRange::linear(0.0f, 1.0f));
  set_host_value(gain, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(gain.value(), 0.0f);
  set_host_value(gain, 1e300);
  EXPECT_EQ(gain.value(), 1.0f);
  // The base is already at the top, so the value must still be 1.0: an infinite offset may neither
  // push it out of range nor turn it into NaN.
  set_host_modulation(gain, std::numeric_limits<double>::infinity());
  EXPECT_EQ(gain.value(), 1.0f);
}

TEST(HostParams, LongNamesAreCutBetweenCharacters) {
  // 254 ASCII bytes and then a two-byte character: the character does not fit in 255 bytes.
  FloatParam p(std::string(254, 'a') + "\u00B0", 0.0f, FloatRange::linear(0.0f, 1.0f));
  const auto info = host_param_info({"long", p, std::string(1030, 'g')});
  // The name has 254 + 2 = 256 bytes. Cutting at 255 would leave half a character, so the cut
  // moves back to 254.
  EXPECT_EQ(info.name, std::string(254, 'a'));
  EXPECT_EQ(info.module.size(), kMaxHostModuleBytes);
}

TEST(ParamGestures, OneGestureIsBeginSetEnd) {
  // The base class supplies set_in_one_gesture, which calls these three overrides. An override of
  // set_parameter_normalized must store the value itself; without that line the gain would stay at
  // 0.5.
  struct Recorder final : ParamGestures {
    std::vector<std::string> calls;
    void begin_set_parameter(Param& p) override { calls.push_back("begin " + p.name()); }
    void set_parameter_normalized(Param& p, float n) override {
      calls.push_back("set " + p.name());
      p.set_normalized(n);
    }
    void end_set_parameter(Param& p) override { calls.push_back("end " + p.name()); }
  } recorder;
  FloatParam gain("Gain", 0.5f, FloatRange::linear(0.0f, 1.0f));
  recorder.set_in_one_gesture(gain, 0.25f);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"begin Gain", "set Gain", "end Gain"}));
  EXPECT_EQ(gain.value(), 0.25f);

  // The direct variant writes to the parameter with no recorder or host between.
  DirectParamGestures direct;
  direct.set_in_one_gesture(gain, 1.0f);
  EXPECT_EQ(gain.value(), 1.0f);
}

}  // namespace
}  // namespace qlr::framework
