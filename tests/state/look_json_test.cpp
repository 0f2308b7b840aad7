// The look (visual settings) and the host snapshot with its parts in JSON.
#include <cmath>

#include "json_test_support.hpp"

namespace qlr {
namespace {
using namespace qlr::testing;

// The writer puts out every field, including the ones a reader may leave out, in the order the
// array form uses. Floats keep a decimal point even when whole (1.0), while the integer
// conus_directrix is a plain 0. A renamed, moved or added field shows up here first.
TEST(VisualSettingsJson, DefaultRecordCompactForm) {
  std::string out;
  write_visual_settings_compact(VisualSettings{}, out);
  EXPECT_EQ(out,
            R"({"lissajous_color":[0.2,0.8,1.0],"lissajous_thickness":1.6,"lissajous_glow":0.5,)"
            R"("lissajous_persistence":0.4,"sand_tint":[0.9,0.855,0.74],"liquid_tint":[1.0,1.0,1.0],)"
            R"("caustics":0.37,"exposure":0.73,"plate_brightness":1.0,"liquid_light":[1.0,1.0,1.0],)"
            R"("specular":0.67,"light_pos":[-0.42,-0.5],"photo_mode":true,"show_dial":true,)"
            R"("show_readout":true,"show_geometry":false,"max_sand_size_cm":100.0,"max_liquid_size_cm":50.0,)"
            R"("sand_amount":1.0,"multi_tone_morph":false,"liquid_detail":0.0,"conus_free_k":2.0,)"
            R"("conus_use_free":false,"conus_directrix":0,"conus_rays":true})");
}

// kVisual holds just the eight required keys. Reading it must equal a default-built record, so the
// values the readers fill in for absent keys, such as lissajous_persistence 0.4, have to match the
// struct's own initialisers.
TEST(VisualSettingsJson, RequiredKeysAloneTakeTheAbsentValues) {
  EXPECT_EQ(read_ok<VisualSettings>(kVisual), VisualSettings{});
  // Whole numbers are accepted for float fields: the edited text carries 2, and the field becomes
  // 2.0. 255 is the largest value an 8-bit directrix can hold; 256 is refused in the next test.
  const VisualSettings v = read_ok<VisualSettings>(edit(kVisual, {{"lissajous_thickness", "2"},
                                                                  {"exposure", "3.0"},
                                                                  {"conus_directrix", "255"},
                                                                  {"light_pos", "[0,0]"}}));
  EXPECT_EQ(v.lissajous_thickness, 2.0f);
  EXPECT_EQ(v.exposure, 3.0f);  // stored as given; drawing clamps
  EXPECT_EQ(v.conus_directrix, 255);
  EXPECT_EQ(v.light_pos, (std::array<float, 2>{0.0f, 0.0f}));
  std::string out;
  write_visual_settings_compact(v, out);
  // The whole float goes out as 3.0 and not 3, so a later read sees a floating point number again.
  EXPECT_NE(out.find(R"("exposure":3.0,)"), std::string::npos);
}

TEST(VisualSettingsJson, RefusedShapes) {
  // Each text goes through both readers, which must give the same message. With two keys missing,
  // the error names the one that comes first in the record: the edit drops exposure before
  // caustics, yet caustics is reported. A short fixed array names the length it needs, while a
  // long one says only that there are too many elements. For the u8 field, 256 and -1 are wrong
  // values but 1.5 is a wrong type.
  expect_errors<VisualSettings>({
      {"empty", "{}", "missing field `lissajous_color`"},
      {"no exposure, no caustics", edit(kVisual, {{"exposure", nullptr}, {"caustics", nullptr}}),
       "missing field `caustics`"},
      {"colour of two", edit(kVisual, {{"lissajous_color", "[1,0.5]"}}),
       "invalid length 2, expected an array of length 3"},
      {"tint of four", edit(kVisual, {{"sand_tint", "[1,0.5,0.2,0]"}}),
       "invalid length 4, expected fewer elements in array"},
      {"light of three", edit(kVisual, {{"light_pos", "[0,0,0]"}}),
       "invalid length 3, expected fewer elements in array"},
      {"light of one", edit(kVisual, {{"light_pos", "[0]"}}),
       "invalid length 1, expected an array of length 2"},
      {"colour null", edit(kVisual, {{"liquid_tint", "null"}}),
       "invalid type: null, expected an array of length 3"},
      {"thickness text", edit(kVisual, {{"lissajous_thickness", R"("2")"}}),
       "invalid type: string \"2\", expected f32"},
      {"thickness null", edit(kVisual, {{"lissajous_thickness", "null"}}),
       "invalid type: null, expected f32"},
      {"directrix 256", edit(kVisual, {{"conus_directrix", "256"}}),
       "invalid value: integer `256`, expected u8"},
      {"directrix -1", edit(kVisual, {{"conus_directrix", "-1"}}),
       "invalid value: integer `-1`, expected u8"},
      {"directrix 1.5", edit(kVisual, {{"conus_directrix", "1.5"}}),
       "invalid type: floating point `1.5`, expected u8"},
      {"flag as number", edit(kVisual, {{"photo_mode", "1"}}),
       "invalid type: integer `1`, expected a boolean"},
      {"not a record", "2", "invalid type: integer `2`, expected struct VisualSettings"},
  });
}

TEST(VisualSettingsJson, ArrayForm) {
  // Nine values reach plate_brightness, the last required field. The closing bracket is left off
  // so that the cases below can append more values to the same start.
  const std::string nine = R"([[0.2,0.8,1],1.6,0.5,0.4,[0.9,0.855,0.74],[1,1,1],0.37,0.73,1)";
  EXPECT_EQ(read_ok<VisualSettings>(nine + "]"), VisualSettings{});
  std::string all = nine;
  // Sixteen more values make the full 25. The 9 in the last but one place lands in
  // conus_directrix, which proves that the positions before it are counted correctly.
  all += R"(,[1,1,1],0.67,[-0.42,-0.5],true,true,true,false,100,50,1,false,0,2,false,9,true)";
  EXPECT_EQ(read_ok<VisualSettings>(all + "]").conus_directrix, 9);
  // The length in the error is the position of the first required field without a value, not the
  // number of values given. Three values fill positions 0 to 2, persistence at 3 takes its
  // default, and sand_tint at 4 has none, hence length 4.
  expect_errors<VisualSettings>({
      {"three values: persistence defaulted, sand_tint missing", R"([[0.2,0.8,1],1.6,0.5])",
       "invalid length 4, expected struct VisualSettings with 25 elements"},
      {"26 values", all + ",true]", "invalid length 26, expected fewer elements in array"},
  });
}

// The take reader is a third entry point that read_both does not cover, so it is tested by itself,
// with show_geometry changed from its default to prove that values really come from the text.
TEST(VisualSettingsJson, TakeReaderFollowsTheTextRules) {
  std::string text;
  VisualSettings v{};
  v.show_geometry = true;
  write_visual_settings_compact(v, text);
  // Trailing white space is allowed after the record, but any other trailing character, such as
  // the comma below, is an error. The concatenation makes a new string, so text itself stays
  // intact for the later cases.
  const Result<VisualSettings> back = read_visual_settings_take(text + "\n");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, v);
  EXPECT_FALSE(read_visual_settings_take(text + ",").ok());
  // Key names that are not UTF-8 are refused, not skipped.
  const Result<VisualSettings> bad =
      read_visual_settings_take(text.substr(0, text.size() - 1) + ",\"\xff\":1}");
  // The byte 0xFF cannot occur in UTF-8. The key is unknown and would otherwise be skipped, so
  // this shows that key names are checked before they are ignored.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(without_position(bad.error()), "invalid unicode code point");
  const Result<VisualSettings> dup =
      read_visual_settings_take(text.substr(0, text.size() - 1) + R"(,"caustics":1})");
  // The written text already holds caustics, so the appended one is the second. Repeating a key is
  // an error rather than a silent overwrite.
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(without_position(dup.error()), "duplicate field `caustics`");
}

// Thirteen of the 27 keys are required. The literals below pin the defaults of the others, which
// are not all zero: surface tension is 72 and the refraction index 1.333.
TEST(HostSnapshotJson, RequiredKeysAloneTakeTheAbsentValues) {
  const HostSnapshot h = read_ok<HostSnapshot>(kHost);
  EXPECT_EQ(h.membrane_elasticity, 0.0f);
  EXPECT_EQ(h.liquid_surface_tension, 72.0f);
  EXPECT_EQ(h.liquid_refraction_index, 1.333f);
  EXPECT_EQ(h.plate_rotation, 0.0f);
  // One sum checks three unsigned fields: it is zero when each of them is.
  EXPECT_EQ(h.liquid_engine + h.liquid_rheology + h.plate_rig, 0u);
  EXPECT_EQ(h.excite_focus, 0.0f);
  EXPECT_FALSE(h.motus || h.reverb || h.delay || h.view);
  EXPECT_EQ(h.plate_shape, 4u);
}

TEST(HostSnapshotJson, SubRecords) {
  // A null sub-record reads as an absent one. The empty object in the next case is different: it
  // gives a record that is present and filled with defaults.
  EXPECT_FALSE(read_ok<HostSnapshot>(edit(kHost, {{"motus", "null"}, {"view", "null"}})).motus);
  const HostSnapshot h = read_ok<HostSnapshot>(
      edit(kHost, {{"motus", "{}"},
                   {"reverb", R"({"size":0.5,"damp":0.5,"width":1,"mix":0.2})"},
                   {"delay", R"({"mix":0.3,"time_ms":350,"feedback":0.35})"},
                   {"view", R"({"lissajous_mode":true,"yaw":0,"pitch":0,"zoom":1,"roll":0})"},
                   {"substance", "9"}}));
  // The lines below dereference these optionals, so the test has to stop here if one is empty.
  ASSERT_TRUE(h.motus && h.reverb && h.delay && h.view);
  EXPECT_EQ(*h.motus, MotusSnapshot{});
  EXPECT_EQ(h.motus->env[0].decay_ms, 1.0f);  // ENV 1 has defaults of its own
  EXPECT_EQ(h.motus->env[1].decay_ms, 300.0f);
  // Only size, damp, width and mix come from the text; the other five values are what the reader
  // supplies for absent keys, including the 80 and the final true.
  EXPECT_EQ(*h.reverb, (ReverbSnapshot{false, 0.5f, 0.5f, 1.0f, 0.2f, 0.0f, 0.0f, 80.0f, true}));
  DelaySnapshot delay{};
  delay.mix = 0.3f;
  delay.time_ms = 350.0f;
  delay.feedback = 0.35f;
  EXPECT_EQ(*h.delay, delay);
  // Comparing with a default-built record would still pass if a default changed in the struct and
  // the reader together, so some of the defaults are also pinned as literals.
  EXPECT_TRUE(h.delay->sync && h.delay->repitch && h.delay->pre_visuals);
  EXPECT_EQ(h.delay->color, 0.42f);
  EXPECT_EQ(*h.view, (ViewSnapshot{true, 0.0f, 0.0f, 1.0f, 0.0f, false}));
  EXPECT_EQ(h.substance, 9u);
}

TEST(HostSnapshotJson, RefusedShapes) {
  const char* view_without_roll = R"({"lissajous_mode":true,"yaw":0,"pitch":0,"zoom":1})";
  // Errors inside a sub-record carry only the inner field name, with no path to it. An empty
  // reverb fails on size, and once size is given it fails on damp, which shows the order of the
  // check. The selectors are integers in the strict sense: 1.0 is refused although its value is
  // whole. Flags accept neither text nor numbers.
  expect_errors<HostSnapshot>({
      {"no depth", edit(kHost, {{"liquid_depth", nullptr}}), "missing field `liquid_depth`"},
      {"no flags", edit(kHost, {{"meta_mode", nullptr}, {"fixed_mode", nullptr}}),
       "missing field `fixed_mode`"},
      {"motus of number", edit(kHost, {{"motus", "5"}}),
       "invalid type: integer `5`, expected struct MotusSnapshot"},
      {"empty reverb", edit(kHost, {{"reverb", "{}"}}), "missing field `size`"},
      {"reverb size only", edit(kHost, {{"reverb", R"({"size":0.8})"}}), "missing field `damp`"},
      {"negative selector", edit(kHost, {{"substance", "-1"}}),
       "invalid value: integer `-1`, expected usize"},
      {"fractional selector", edit(kHost, {{"substance", "1.0"}}),
       "invalid type: floating point `1.0`, expected usize"},
      {"flag as text", edit(kHost, {{"fixed_mode", R"("true")"}}),
       "invalid type: string \"true\", expected a boolean"},
      {"view without roll", edit(kHost, {{"view", view_without_roll}}), "missing field `roll`"},
      {"view of text", edit(kHost, {{"view", R"("front")"}}),
       "invalid type: string \"front\", expected struct ViewSnapshot"},
      {"not a record", "null", "invalid type: null, expected struct HostSnapshot"},
  });
}

TEST(HostSnapshotJson, ArrayForms) {
  // Sixteen values run through liquid_depth, the last required field. Elasticity, surface tension
  // and refraction index are spelled out with their default values, so the result must equal the
  // object form in kHost.
  const std::string sixteen = "[false,true,1,4,2,30,20,1200,0.5,80,0,1000,1,72,1.333,4";
  HostSnapshot h = read_ok<HostSnapshot>(sixteen + "]");
  EXPECT_EQ(h, read_ok<HostSnapshot>(kHost));
  // Nulls fill the places of absent sub-records. The 1 is at position 20, which must be
  // liquid_engine.
  h = read_ok<HostSnapshot>(sixteen + ",null,null,null,0,1]");
  EXPECT_EQ(h.liquid_engine, 1u);
  // 16 values, three nulls, seven zeros and the view make 27. The view is itself an array of five
  // values, and its sixth field takes its default.
  std::string full = sixteen + ",null,null,null,0,0,0,0,0,0,0,[true,1,2,3,4]";
  EXPECT_EQ(read_ok<HostSnapshot>(full + "]").view, (ViewSnapshot{true, 1, 2, 3, 4, false}));
  // Ten values end before elasticity at position 10, which has a default; liquid_density at 11 has
  // none, so the length reported is 11. The view counts by itself: four values leave roll, at
  // position 4, without one.
  expect_errors<HostSnapshot>({
      {"ends before elasticity", "[false,true,1,4,2,30,20,1200,0.5,80]",
       "invalid length 11, expected struct HostSnapshot with 27 elements"},
      {"28 values", full + ",0]", "invalid length 28, expected fewer elements in array"},
      {"view of four", sixteen + ",null,null,null,0,0,0,0,0,0,0,[true,1,2,3]]",
       "invalid length 4, expected struct ViewSnapshot with 6 elements"},
  });
}

TEST(MotusSnapshotJson, ListsRecordsAndArrayForms) {
  // The sub-record text is set as one key of the valid host text, so a failure can come only from
  // the part under test.
  auto motus = [](const std::string& m) { return edit(kHost, {{"motus", m.c_str()}}); };
  const std::string lfo = R"({"shape":2,"rate_hz":0.5})";
  const std::string three = "[" + lfo + "," + lfo + "," + lfo + "]";
  // The value 40 is stored as given: the readers check that filter_kind fits its integer type and
  // leave its meaning to later code.
  const HostSnapshot h = read_ok<HostSnapshot>(motus(R"({"lfo":)" + three + R"(,"filter_kind":40})"));
  LfoSnapshot want{};
  want.shape = 2;
  want.rate_hz = 0.5f;
  EXPECT_EQ(h.motus->lfo[2], want);
  EXPECT_EQ(h.motus->filter_kind, 40u);

  // In the array form the LFO list comes first. The envelope list is then absent and takes the
  // default set, whose first entry differs from the rest.
  const HostSnapshot a = read_ok<HostSnapshot>(motus("[" + three + "]"));
  EXPECT_EQ(a.motus->lfo[0], want);
  EXPECT_EQ(a.motus->env, env_snapshot_default_set());
  // No field of this record is required, so an empty array reads the same as an empty object.
  EXPECT_EQ(read_ok<HostSnapshot>(motus("[]")).motus, MotusSnapshot{});

  const std::string env = R"({"attack_ms":10,"decay_ms":200,"sustain":0.5,"release_ms":300})";
  // Object and array forms may be mixed within one list: the third envelope is an array and starts
  // with its on flag, which the object form may omit.
  const std::string envs = "[" + env + "," + env + ",[true,5,300,0.6,200]," + env + "]";
  const HostSnapshot e = read_ok<HostSnapshot>(motus(R"({"env":)" + envs + "}"));
  EXPECT_EQ(e.motus->env[0], (EnvSnapshot{true, 10, 200, 0.5f, 300, 0, 0, 0}));
  EXPECT_EQ(e.motus->env[2], (EnvSnapshot{true, 5, 300, 0.6f, 200, 0, 0, 0}));

  // substr(1) drops the opening bracket so that an entry can be put in front of an existing list.
  // Some of the lists so built are also too long, but elements are read in order, so the fault in
  // the first one is reported before the length. An empty LFO array gives length 1 because
  // position 0 has a default and shape at 1 has none. 4294967296 is 2^32, one more than a u32
  // holds. The motus record has eleven fields, so the twelfth value is refused.
  expect_errors<HostSnapshot>({
      {"two lfos", motus(R"({"lfo":[)" + lfo + "," + lfo + "]}"),
       "invalid length 2, expected an array of length 3"},
      {"four lfos", motus(R"({"lfo":[)" + lfo + "," + three.substr(1) + "}"),
       "invalid length 4, expected fewer elements in array"},
      {"lfo null", motus(R"({"lfo":null})"), "invalid type: null, expected an array of length 3"},
      {"lfo without rate", motus(R"({"lfo":[{"shape":1},)" + lfo + "," + lfo + "]}"),
       "missing field `rate_hz`"},
      {"lfo of text", motus(R"({"lfo":["x",)" + lfo + "," + lfo + "]}"),
       "invalid type: string \"x\", expected struct LfoSnapshot"},
      {"empty lfo array", motus(R"({"lfo":[[],)" + lfo + "," + lfo + "]}"),
       "invalid length 1, expected struct LfoSnapshot with 10 elements"},
      {"den negative", motus(R"({"lfo":[{"shape":1,"rate_hz":1,"den":-1},)" + lfo + "," + lfo + "]}"),
       "invalid value: integer `-1`, expected u32"},
      {"den too large",
       motus(R"({"lfo":[{"shape":1,"rate_hz":1,"den":4294967296},)" + lfo + "," + lfo + "]}"),
       "invalid value: integer `4294967296`, expected u32"},
      {"five envs", motus(R"({"env":[)" + env + "," + envs.substr(1) + "}"),
       "invalid length 5, expected fewer elements in array"},
      {"env without sustain",
       motus(R"({"env":[{"attack_ms":1,"decay_ms":1,"release_ms":1},)" + envs.substr(1) + "}"),
       "missing field `sustain`"},
      {"env array without on", motus(R"({"env":[[5,300,0.6,200],)" + envs.substr(1) + "}"),
       "invalid type: integer `5`, expected a boolean"},
      // Ends before `sustain`, field 3.
      {"env array short", motus(R"({"env":[[true,5,300],)" + envs.substr(1) + "}"),
       "invalid length 3, expected struct EnvSnapshot with 8 elements"},
      {"twelve values", motus("[" + three + "," + envs + ",false,0,2000,0.71,false,true,0.35,0.5,0.5,0]"),
       "invalid length 12, expected fewer elements in array"},
  });
}

TEST(EffectSnapshotJson, ReverbAndDelay) {
  auto with = [](const char* key, const std::string& v) { return edit(kHost, {{key, v.c_str()}}); };
  const std::string delay = R"({"mix":0.3,"time_ms":350,"feedback":0.35})";
  // The inner edit changes the delay text and the outer one places it in the host text. A negative
  // den is valid here because the field is signed, unlike the LFO's.
  EXPECT_EQ(read_ok<HostSnapshot>(with("delay", edit(delay, {{"den", "-8"}, {"note", "2"}}))).delay->den, -8);
  // Seven values run through feedback, the last required field, in the order on, mix, time, sync,
  // den, note, feedback. The twelve fields after it take their defaults, such as mod_depth 0.12.
  const HostSnapshot seven = read_ok<HostSnapshot>(with("delay", "[true,0.3,350,false,8,1,0.5]"));
  EXPECT_EQ(seven.delay->den, 8);
  EXPECT_EQ(seven.delay->note, 1u);
  EXPECT_EQ(seven.delay->feedback, 0.5f);
  EXPECT_EQ(seven.delay->mod_depth, 0.12f);
  EXPECT_EQ(read_ok<HostSnapshot>(with("reverb", "[true,0.8,0.5,1,0.25,20]")).reverb->predelay_ms, 20.0f);

  // Three delay values fill positions 0 to 2; sync, den and note at 3 to 5 have defaults, and
  // feedback at 6 does not, hence length 6. An empty reverb array gives 1 in the same way, as size
  // follows a flag with a default. 2147483648 is 2^31, one more than an i32 holds. A default
  // covers an absent key only: an explicit null for width is refused.
  expect_errors<HostSnapshot>({
      {"den beyond i32", with("delay", edit(delay, {{"den", "2147483648"}})),
       "invalid value: integer `2147483648`, expected i32"},
      {"den float", with("delay", edit(delay, {{"den", "4.0"}})),
       "invalid type: floating point `4.0`, expected i32"},
      {"note negative", with("delay", edit(delay, {{"note", "-1"}})),
       "invalid value: integer `-1`, expected usize"},
      {"delay null field", with("delay", edit(delay, {{"width", "null"}})),
       "invalid type: null, expected f32"},
      {"delay three values", with("delay", "[true,0.3,350]"),
       "invalid length 6, expected struct DelaySnapshot with 19 elements"},
      {"reverb ten values", with("reverb", "[true,0.8,0.5,1,0.25,20,0.1,120,false,0]"),
       "invalid length 10, expected fewer elements in array"},
      {"reverb empty array", with("reverb", "[]"),
       "invalid length 1, expected struct ReverbSnapshot with 9 elements"},
  });
}

}  // namespace
}  // namespace qlr
