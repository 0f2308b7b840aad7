// Oscillator settings, frequency following and modulation routes in JSON.
#include <cmath>

#include "json_test_support.hpp"

namespace qlr {
namespace {
using namespace qlr::testing;

TEST(OscConfigJson, DefaultRecordCompactForm) {
  OscConfig osc{};
  osc.enabled = true;
  // The writer appends to the string it is given and keeps what is already there, so callers can
  // build a larger text around the record. An empty frequency_override is written as null rather
  // than left out, and the 8-bit modes are written as numbers, not characters.
  std::string out = "prefix:";
  write_osc_config_compact(osc, out);
  EXPECT_EQ(out,
            R"(prefix:{"enabled":true,"gain":0.5,"pan":0.0,"phase":0.0,"phase_target":"Left","delay":0.0,)"
            R"("delay_r":0.0,"delay_linked":true,"wavetable_idx":0,"octave":0,"fine_tuning":0.0,)"
            R"("pitch_offset":0.0,"follow":{"mode":"None","target":-1,"math_op":"Add","math_constant":0.0,)"
            R"("ratio_num":1,"ratio_den":1,"bwe_delta_hz":0.0},"cymatics_source":"Mix",)"
            R"("frequency_override":null,"fixed":false,"unison_voices":1,"unison_detune":12.0,)"
            R"("unison_spread":0.7,"wt_pos":0.0,"osc_mod_mode":[1,1,1,1],"osc_mod_amount":[0.0,0.0,0.0,0.0],)"
            R"("osc_mod_bypass":false,"env_src":0})");
}

TEST(OscConfigJson, RequiredKeysAloneTakeTheAbsentValues) {
  // Twelve of the 24 keys are required. The comparison with a default-built record ties the
  // reader's absent values to the struct's initialisers; the literals after it catch a default
  // that changes in both places.
  const OscConfig osc = read_ok<OscConfig>(kOsc);
  OscConfig want{};
  want.enabled = true;
  EXPECT_EQ(osc, want);
  EXPECT_EQ(osc.delay_r, 0.0f);
  EXPECT_TRUE(osc.delay_linked);
  EXPECT_FALSE(osc.frequency_override.has_value());
  EXPECT_EQ(osc.unison_voices, 1u);
  EXPECT_EQ(osc.unison_spread, 0.7f);
  EXPECT_EQ(osc.osc_mod_mode, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
}

TEST(OscConfigJson, ValuesAsGiven) {
  struct Case {
    const char* key;
    const char* value;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    void (*check)(const OscConfig&);
  };
  // An enum may be given as a string or as an object with the variant as its single key and null
  // as content. Values are not limited to a useful range: zero voices are kept. 1e39 is beyond the
  // largest 32-bit float, about 3.4e38, and reads as infinity instead of failing. An unknown key
  // is skipped together with whatever is nested in it.
  const Case cases[] = {
      {"frequency_override", "null", [](const OscConfig& o) { EXPECT_FALSE(o.frequency_override); }},
      {"frequency_override", "440", [](const OscConfig& o) { EXPECT_EQ(o.frequency_override, 440.0); }},
      {"phase_target", R"({"Both":null})",
       [](const OscConfig& o) { EXPECT_EQ(o.phase_target, ChannelTarget::kBoth); }},
      {"cymatics_source", R"({"Z":null})",
       [](const OscConfig& o) { EXPECT_EQ(o.cymatics_source, CymaticsSource::kZ); }},
      {"cymatics_source", R"("None")",
       [](const OscConfig& o) { EXPECT_EQ(o.cymatics_source, CymaticsSource::kNone); }},
      {"env_src", "7", [](const OscConfig& o) { EXPECT_EQ(o.env_src, 7); }},
      {"unison_voices", "0", [](const OscConfig& o) { EXPECT_EQ(o.unison_voices, 0u); }},
      {"octave", "-2", [](const OscConfig& o) { EXPECT_EQ(o.octave, -2); }},
      {"osc_mod_mode", "[0,1,2,3]", [](const OscConfig& o) { EXPECT_EQ(o.osc_mod_mode[3], 3); }},
      {"gain", "1e39", [](const OscConfig& o) { EXPECT_EQ(o.gain, INFINITY); }},
      {"unknown", R"({"deep":[{"a":[1,{"b":null}]}]})", [](const OscConfig& o) { EXPECT_EQ(o.gain, 0.5f); }},
  };
  for (const Case& c : cases) {
    // Several cases share a key, so the trace gives the value as well to tell which one failed.
    SCOPED_TRACE(std::string(c.key) + ": " + c.value);
    // edit replaces a key that the base text has and adds one that it lacks, so the same call
    // serves required, optional and unknown keys.
    c.check(read_ok<OscConfig>(edit(kOsc, {{c.key, c.value}})));
  }
}

TEST(OscConfigJson, RefusedShapes) {
  // The follow record without its last key; it is nested below to show that an incomplete inner
  // record fails the outer one, with only the inner field named.
  const std::string follow_short = edit(kFollow, {{"bwe_delta_hz", nullptr}});
  // Variant names are matched with their case, and the error lists the valid ones. Integer fields
  // refuse any number written with a fraction, so 2.0 fails for wavetable_idx, while float fields
  // do accept integers, as the zeros in kOsc show. The fixed arrays have four elements and are
  // neither padded nor cut. 2147483648 is 2^31, one past the largest i32.
  expect_errors<OscConfig>({
      {"no cymatics_source", edit(kOsc, {{"cymatics_source", nullptr}}), "missing field `cymatics_source`"},
      {"no enabled, no gain", edit(kOsc, {{"enabled", nullptr}, {"gain", nullptr}}),
       "missing field `enabled`"},
      {"no pan", edit(kOsc, {{"pan", nullptr}}), "missing field `pan`"},
      {"enum case", edit(kOsc, {{"phase_target", R"("left")"}}),
       "unknown variant `left`, expected one of `Left`, `Right`, `Both`"},
      {"enum both", edit(kOsc, {{"phase_target", R"("both")"}}),
       "unknown variant `both`, expected one of `Left`, `Right`, `Both`"},
      {"source name", edit(kOsc, {{"cymatics_source", R"("XY")"}}),
       "unknown variant `XY`, expected one of `None`, `Mix`, `Left`, `Right`, `Z`"},
      {"mod modes short", edit(kOsc, {{"osc_mod_mode", "[1,1,1]"}}),
       "invalid length 3, expected an array of length 4"},
      {"mod modes long", edit(kOsc, {{"osc_mod_mode", "[1,1,1,1,1]"}}),
       "invalid length 5, expected fewer elements in array"},
      {"mod amounts long", edit(kOsc, {{"osc_mod_amount", "[0,0.5,1,0,0]"}}),
       "invalid length 5, expected fewer elements in array"},
      {"env_src range", edit(kOsc, {{"env_src", "256"}}), "invalid value: integer `256`, expected u8"},
      {"wave negative", edit(kOsc, {{"wavetable_idx", "-1"}}), "invalid value: integer `-1`, expected u32"},
      {"wave fraction", edit(kOsc, {{"wavetable_idx", "1.5"}}),
       "invalid type: floating point `1.5`, expected u32"},
      {"wave whole float", edit(kOsc, {{"wavetable_idx", "2.0"}}),
       "invalid type: floating point `2.0`, expected u32"},
      {"octave range", edit(kOsc, {{"octave", "2147483648"}}),
       "invalid value: integer `2147483648`, expected i32"},
      {"gain null", edit(kOsc, {{"gain", "null"}}), "invalid type: null, expected f32"},
      {"flag as number", edit(kOsc, {{"fixed", "1"}}), "invalid type: integer `1`, expected a boolean"},
      {"follow incomplete", edit(kOsc, {{"follow", follow_short.c_str()}}), "missing field `bwe_delta_hz`"},
      {"follow as text", edit(kOsc, {{"follow", R"("x")"}}),
       "invalid type: string \"x\", expected struct FollowConfig"},
      {"not a record", "true", "invalid type: boolean `true`, expected struct OscConfig"},
  });
}

// The array form: positions in key order; through frequency_override required, later ones defaulted.
TEST(OscConfigJson, ArrayForm) {
  // Twelve plain values, the follow object, the source and null make fifteen. The null has to be
  // there: the object form may omit frequency_override, but the array form may not.
  const std::string first15 =
      std::string(R"([true,0.5,0,0,"Left",0,0,true,0,0,0,0,)") + std::string(kFollow) + R"(,"Mix",null)";
  const OscConfig osc = read_ok<OscConfig>(first15 + "]");
  OscConfig want{};
  want.enabled = true;
  EXPECT_EQ(osc, want);

  std::string all24 = first15;
  // Nine more values complete the 24, from fixed to env_src. Reading 2 back from the last place
  // confirms that none of the positions has shifted.
  for (const char* v : {"true", "3", "20", "0.1", "0.5", "[0,1,2,3]", "[0,0,0,0]", "true", "2"}) {
    all24 += std::string(",") + v;
  }
  EXPECT_EQ(read_ok<OscConfig>(all24 + "]").env_src, 2);

  // One value fewer than the shortest array that reads; this text is already closed.
  std::string first14 = R"([true,0.5,0,0,"Left",0,0,true,0,0,0,0,)" + std::string(kFollow) + R"(,"Mix"])";
  // The length in the error is the position of the first field that has neither a value nor a
  // default. Seven values fill positions 0 to 6, delay_linked at 7 takes its default, and
  // wavetable_idx at 8 has none, so the message says 8.
  expect_errors<OscConfig>({
      {"14 elements", first14, "invalid length 14, expected struct OscConfig with 24 elements"},
      {"7 elements: delay_r and delay_linked defaulted, then wavetable_idx missing",
       R"([true,0.5,0,0,"Left",0,0])", "invalid length 8, expected struct OscConfig with 24 elements"},
      {"25 elements", all24 + ",1]", "invalid length 25, expected fewer elements in array"},
  });
}

TEST(FollowConfigJson, ReadsBothForms) {
  const FollowConfig f = read_ok<FollowConfig>(
      R"({"mode":"Ratio","target":0,"math_op":"Mul","math_constant":2,"ratio_num":3,"ratio_den":2,"bwe_delta_hz":1.5})");
  EXPECT_EQ(f, (FollowConfig{FollowMode::kRatio, 0, MathOp::kMul, 2.0, 3, 2, 1.5f}));
  // The array form uses the same order as the keys: mode, target, operation, constant, the two
  // ratio parts and the offset. The enum names stay strings in it.
  EXPECT_EQ(read_ok<FollowConfig>(R"(["Math",1,"Sub",5.0,1,1,0.0])"),
            (FollowConfig{FollowMode::kMath, 1, MathOp::kSub, 5.0, 1, 1, 0.0f}));
  // The single-key object form of an enum also works inside this record; its content must be null,
  // and the cases below refuse {"Bwe":1}.
  EXPECT_EQ(read_ok<FollowConfig>(edit(kFollow, {{"mode", R"({"Bwe":null})"}})).mode, FollowMode::kBwe);
  EXPECT_EQ(read_ok<FollowConfig>(edit(kFollow, {{"target", "-1"}})).target, -1);

  // The seven fields have no defaults in either form, so six values already fail, with length 6.
  // An enum object must have exactly one key: none and two give the same message. The ratio parts
  // are unsigned integers, which rules out -1 and 1.5.
  expect_errors<FollowConfig>({
      {"missing last", edit(kFollow, {{"bwe_delta_hz", nullptr}}), "missing field `bwe_delta_hz`"},
      {"missing all", "{}", "missing field `mode`"},
      {"content not unit", edit(kFollow, {{"mode", R"({"Bwe":1})"}}),
       "invalid type: integer `1`, expected unit"},
      {"empty map", edit(kFollow, {{"mode", "{}"}}), "invalid value: map, expected map with a single key"},
      {"two keys", edit(kFollow, {{"mode", R"({"Bwe":null,"Math":null})"}}),
       "invalid value: map, expected map with a single key"},
      {"lower case", edit(kFollow, {{"mode", R"("ratio")"}}),
       "unknown variant `ratio`, expected one of `None`, `Math`, `Ratio`, `Bwe`"},
      {"op name", edit(kFollow, {{"math_op", R"("Mod")"}}),
       "unknown variant `Mod`, expected one of `Add`, `Sub`, `Mul`, `Div`"},
      {"ratio negative", edit(kFollow, {{"ratio_num", "-1"}}), "invalid value: integer `-1`, expected u32"},
      {"ratio fraction", edit(kFollow, {{"ratio_den", "1.5"}}),
       "invalid type: floating point `1.5`, expected u32"},
      {"six elements", R"(["Math",1,"Sub",5.0,1,1])",
       "invalid length 6, expected struct FollowConfig with 7 elements"},
      {"eight elements", R"(["Math",1,"Sub",5.0,1,1,0,0])",
       "invalid length 8, expected fewer elements in array"},
  });
  // An integer is no variant name; the tree reader names what it takes.
  EXPECT_EQ(read_follow_config_value(parse(edit(kFollow, {{"mode", "2"}}))).error(),
            "invalid type: integer `2`, expected string or map");
  // The text reader refuses the number too, but only the refusal is checked. read_both would
  // demand the same message from both readers, so this case calls each of them directly.
  EXPECT_FALSE(read_follow_config_text(edit(kFollow, {{"mode", "2"}})).ok());
}

TEST(ModRoutingJson, ReadsBothForms) {
  // Only source, dest and depth are required; a route without the other two keys is enabled and
  // has pol 0.
  EXPECT_EQ(read_ok<ModRouting>(R"({"source":1,"dest":0,"depth":0.5})"), (ModRouting{1, 0, 0.5f, true, 0}));
  EXPECT_EQ(read_ok<ModRouting>(R"({"source":14,"dest":3,"depth":1,"pol":3,"extra":[1]})"),
            (ModRouting{14, 3, 1.0f, true, 3}));
  // The array form may stop after the third value, with the same defaults as the object form.
  EXPECT_EQ(read_ok<ModRouting>("[3,12,0.5]"), (ModRouting{3, 12, 0.5f, true, 0}));
  EXPECT_EQ(read_ok<ModRouting>("[3,12,0.5,false,2]"), (ModRouting{3, 12, 0.5f, false, 2}));

  // The two indexes differ in width: source is 8-bit and fails at 256, while dest is 16-bit, so
  // 70000 is beyond its limit of 65535. When source and depth are both missing, source is reported
  // because it comes first in the record.
  expect_errors<ModRouting>({
      {"no dest", R"({"source":1,"depth":0.5})", "missing field `dest`"},
      {"no source, no depth", R"({"dest":1})", "missing field `source`"},
      {"dest range", R"({"source":1,"dest":70000,"depth":0})",
       "invalid value: integer `70000`, expected u16"},
      {"dest negative", R"({"source":1,"dest":-1,"depth":0})", "invalid value: integer `-1`, expected u16"},
      {"source range", R"({"source":256,"dest":0,"depth":0})", "invalid value: integer `256`, expected u8"},
      {"depth as text", R"({"source":1,"dest":0,"depth":"1"})", "invalid type: string \"1\", expected f32"},
      {"enabled as number", R"({"source":1,"dest":0,"depth":0,"enabled":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"two values", "[3,12]", "invalid length 2, expected struct ModRouting with 5 elements"},
      {"six values", "[3,12,0.5,true,0,0]", "invalid length 6, expected fewer elements in array"},
      {"not a record", "null", "invalid type: null, expected struct ModRouting"},
  });
}

TEST(ModRoutingJson, NonFiniteDepthIsWrittenAsNullAndDoesNotReadBack) {
  std::string text;
  // JSON has no form for NaN, so the writer puts null in its place. The depth field does not take
  // null, so such a text is refused when read instead of turning into some other number.
  write_mod_routing_compact(ModRouting{1, 2, NAN, false, 1}, text);
  EXPECT_EQ(text, R"({"source":1,"dest":2,"depth":null,"enabled":false,"pol":1})");
  EXPECT_EQ(read_both<ModRouting>(text), "invalid type: null, expected f32");
}

TEST(RecordJson, FieldIndexesMatchKeysExactly) {
  // The lookup returns the field's position, and the number of fields for a name it does not know:
  // 24 here, since the last index is 23. The match is exact, so a capital letter, a trailing space
  // or a missing last letter makes a name unknown. These positions are also the ones the array
  // forms use, so changing the field order changes both.
  EXPECT_EQ(osc_config_field_index("enabled"), 0u);
  EXPECT_EQ(osc_config_field_index("env_src"), 23u);
  EXPECT_EQ(osc_config_field_index("Gain"), 24u);
  EXPECT_EQ(follow_config_field_index("bwe_delta_hz"), 6u);
  EXPECT_EQ(mod_routing_field_index("pol "), 5u);
  EXPECT_EQ(engine_state_field_index("lfo_wavetable_paths"), 13u);
  EXPECT_EQ(engine_state_field_index(""), 14u);
  EXPECT_EQ(visual_settings_field_index("conus_rays"), 24u);
  // A prefix of a real key is not a match; the result is 25, one past the index of conus_rays.
  EXPECT_EQ(visual_settings_field_index("conus_ray"), 25u);
  EXPECT_EQ(host_snapshot_field_index("view"), 26u);
  EXPECT_EQ(host_snapshot_field_index("View"), 27u);
  // The last field of each sub-record gives its size less one: 5 here goes with the 6 elements
  // named in the array errors of the view, and 18 for the delay goes with 19.
  EXPECT_EQ(view_snapshot_field_index("conus"), 5u);
  EXPECT_EQ(motus_snapshot_field_index("chorus_mix"), 10u);
  EXPECT_EQ(lfo_snapshot_field_index("invert"), 9u);
  EXPECT_EQ(env_snapshot_field_index("curve_r"), 7u);
  EXPECT_EQ(reverb_snapshot_field_index("pre_visuals"), 8u);
  EXPECT_EQ(delay_snapshot_field_index("pre_visuals"), 18u);
}

}  // namespace
}  // namespace qlr
