// The engine state in JSON: required keys, defaults, fixed-count lists, key table and route table
// completion, the per-key override map, and the array form.
#include <cmath>

#include "json_test_support.hpp"

namespace qlr {
namespace {
using namespace qlr::testing;

// Builds a JSON list of n copies of item, with a comma before all but the first, so n = 0 gives
// "[]". The item goes in as raw JSON text: repeat("1", 3) gives "[1,1,1]", and a string would have
// to bring its own quotes.
std::string repeat(const std::string& item, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

std::string route(int source, int dest) {
  return R"({"source":)" + std::to_string(source) + R"(,"dest":)" + std::to_string(dest) + R"(,"depth":0.5})";
}

TEST(EngineStateJson, DefaultRecordCompactForm) {
  // The included file must expand to a string literal, since it initialises a constexpr view. The
  // match below is byte for byte, so a change in key order or number formatting fails here as well
  // as a changed default.
  static constexpr std::string_view kGolden =
#include "default_engine_state.golden.inc"
      ;
  std::string out;
  write_engine_state_compact(quillora_state_default(), out);
  EXPECT_EQ(out, kGolden);
}

TEST(EngineStateJson, RequiredKeysAloneTakeTheAbsentValues) {
  const QuilloraState s = read_ok<QuilloraState>(kState);
  // The expected oscillator is a value-initialised one with enabled switched on; all the quick
  // slots must equal it.
  OscConfig osc{};
  osc.enabled = true;
  for (const OscConfig& o : s.quick) EXPECT_EQ(o, osc);
  EXPECT_TRUE(s.custom_keys.empty());
  EXPECT_EQ(s.base_freq, 432.0);
  EXPECT_EQ(s.base_note, 69);
  // A missing route list gives the default matrix, not a table of blank routes.
  EXPECT_EQ(s.mod_matrix, mod_matrix_default());
  EXPECT_EQ(s.lfo_mode, (std::array<std::uint8_t, 3>{0, 0, 0}));
  // For the slot lists and labels, absent means whatever the record's own initialisers give, so
  // the expectation is taken from a fresh record instead of being spelled out.
  const QuilloraState fresh{};
  EXPECT_EQ(s.custom_wavetables, fresh.custom_wavetables);
  EXPECT_EQ(s.custom_wavetable_names, fresh.custom_wavetable_names);
  EXPECT_EQ(s.custom_wavetable_paths, fresh.custom_wavetable_paths);
  EXPECT_EQ(s.tuning_label, fresh.tuning_label);
  EXPECT_EQ(s.lfo_wavetables, fresh.lfo_wavetables);
  EXPECT_EQ(s.lfo_wavetable_names, fresh.lfo_wavetable_names);
  EXPECT_EQ(s.lfo_wavetable_paths, fresh.lfo_wavetable_paths);
  // Key 69 is the base note, so its nominal pitch is 432. The completion arrives there with a
  // rounding error of about 8e-12, and the exact comparison pins that arithmetic: a mathematically
  // equal formula with another order of operations may fail here.
  EXPECT_EQ(s.tuning[3][69], 431.9999999999916);  // an empty table, completed
}

TEST(EngineStateJson, RefusedShapes) {
  // A null pointer as the value makes edit drop the key, unlike the text "null", which sets it to
  // JSON null.
  const std::string osc_without_gain = edit(kOsc, {{"gain", nullptr}});
  // The broken oscillator stands last in a list of the right length, so the error has to come from
  // the element and not from the count.
  const std::string bad_quick = "[" + kOsc + "," + kOsc + "," + kOsc + "," + osc_without_gain + "]";
  // Sixty-nine good routes and then one without dest. A list of seventy good routes is accepted,
  // so the refusal shows that entries this far down are still checked and not skipped unread.
  std::string bad_70th = "[";
  for (int i = 0; i < 69; ++i) bad_70th += route(1, i) + ",";
  bad_70th += R"({"source":1,"depth":0}])";
  // Each row holds a label, the text to read and the expected message. A list that is too short
  // names the length it needed, while one that is too long says "fewer elements". The c_str()
  // pointers into temporaries stay valid because those strings live until the whole call ends.
  expect_errors<QuilloraState>({
      {"empty", "{}", "missing field `quick`"},
      {"no base_note", edit(kState, {{"base_note", nullptr}}), "missing field `base_note`"},
      {"no tuning, no base_freq", edit(kState, {{"tuning", nullptr}, {"base_freq", nullptr}}),
       "missing field `tuning`"},
      {"base_note range", edit(kState, {{"base_note", "300"}}), "invalid value: integer `300`, expected u8"},
      {"three quick", edit(kState, {{"quick", repeat(kOsc, 3).c_str()}}),
       "invalid length 3, expected an array of length 4"},
      {"five quick", edit(kState, {{"quick", repeat(kOsc, 5).c_str()}}),
       "invalid length 5, expected fewer elements in array"},
      {"bad oscillator", edit(kState, {{"quick", bad_quick.c_str()}}), "missing field `gain`"},
      {"three tables", edit(kState, {{"tuning", "[[],[],[]]"}}),
       "invalid length 3, expected an array of length 4"},
      {"five tables", edit(kState, {{"tuning", "[[],[],[],[],[]]"}}),
       "invalid length 5, expected fewer elements in array"},
      {"table of text", edit(kState, {{"tuning", R"([[],["440"],[],[]])"}}),
       "invalid type: string \"440\", expected f64"},
      {"three wave slots", edit(kState, {{"custom_wavetables", "[null,null,null]"}}),
       "invalid length 3, expected an array of length 4"},
      {"wave slot of text", edit(kState, {{"lfo_wavetables", R"([null,"a",null])"}}),
       "invalid type: string \"a\", expected a sequence"},
      {"three name slots", edit(kState, {{"custom_wavetable_names", "[null,null,null]"}}),
       "invalid length 3, expected an array of length 4"},
      {"names null", edit(kState, {{"custom_wavetable_names", "null"}}),
       "invalid type: null, expected an array of length 4"},
      {"label of number", edit(kState, {{"tuning_label", "[null,1,null,null]"}}),
       "invalid type: integer `1`, expected a string"},
      {"two lfo modes", edit(kState, {{"lfo_mode", "[0,0]"}}),
       "invalid length 2, expected an array of length 3"},
      {"lfo mode range", edit(kState, {{"lfo_mode", "[0,256,0]"}}),
       "invalid value: integer `256`, expected u8"},
      {"routes null", edit(kState, {{"mod_matrix", "null"}}), "invalid type: null, expected a sequence"},
      {"bad 70th route", edit(kState, {{"mod_matrix", bad_70th.c_str()}}), "missing field `dest`"},
      {"not a record", R"("state")", "invalid type: string \"state\", expected struct QuilloraState"},
  });
}

TEST(EngineStateJson, KeyTablesAreCompleted) {
  // Entry k holds k + 1, so a value read back tells which position of the text it came from.
  std::string long_table = "[";
  for (int i = 1; i <= 200; ++i) long_table += (i > 1 ? "," : "") + std::to_string(i);
  long_table += "]";
  const std::string tuning = "[[100,200],[440],[0,0]," + long_table + "]";
  const QuilloraState s = read_ok<QuilloraState>(edit(kState, {{"tuning", tuning.c_str()}}));
  // From two entries on, the table continues with the ratio of its last two: 200 / 100 = 2 gives
  // 400, 800 and so on. Doubling is exact in a double, hence no tolerance.
  for (std::size_t k = 0; k < 40; ++k) EXPECT_EQ(s.tuning[0][k], 100.0 * std::exp2(double(k))) << k;
  EXPECT_EQ(s.tuning[1][0], 440.0);
  // One entry gives no ratio yet. Key 1 gets the equal-tempered pitch for base note 69 at 432,
  // that is 432 * 2^(-68/12), about 8.504. From key 2 on the ratio of the two keys before applies:
  // 8.504 / 440 * 8.504 is about 0.164.
  EXPECT_EQ(s.tuning[1][1], 8.504467086790392);
  EXPECT_EQ(s.tuning[1][2], 8.504467086790392 * (8.504467086790392 / 440.0));
  // Zero divided by zero would be NaN, which equals nothing and would fail this check; a table of
  // zeros has to stay zero.
  for (double f : s.tuning[2]) EXPECT_EQ(f, 0.0);
  EXPECT_EQ(s.tuning[3][0], 1.0);
  // Two hundred entries were given; the last key takes the 128th of them, so the surplus is
  // dropped from the end.
  EXPECT_EQ(s.tuning[3][127], 128.0);
}

TEST(EngineStateJson, RouteTableIsPaddedOrCut) {
  const std::string three = repeat(route(1, 7), 3);
  QuilloraState s = read_ok<QuilloraState>(edit(kState, {{"mod_matrix", three.c_str()}}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.mod_matrix[i], (ModRouting{1, 7, 0.5f, true, 0})) << i;
  // Padding uses blank routes: once the list has an entry, nothing of the default matrix is mixed
  // in.
  for (std::size_t i = 3; i < MOD_ROUTE_COUNT; ++i) EXPECT_EQ(s.mod_matrix[i], ModRouting{}) << i;

  std::string seventy = "[";
  for (int i = 0; i < 70; ++i) seventy += (i ? "," : "") + route(1, i);
  seventy += "]";
  s = read_ok<QuilloraState>(edit(kState, {{"mod_matrix", seventy.c_str()}}));
  // Each route's dest is its own index, so finding 63 at index 63 shows that the front of the list
  // was kept in place.
  EXPECT_EQ(s.mod_matrix[63].dest, 63);

  // An empty list is the exception to the padding: it reads as the default matrix, just as a
  // missing key does.
  s = read_ok<QuilloraState>(edit(kState, {{"mod_matrix", "[]"}}));
  EXPECT_EQ(s.mod_matrix, mod_matrix_default());
}

TEST(EngineStateJson, CustomKeys) {
  auto keys = [](const std::string& members) {
    return edit(kState, {{"custom_keys", ("{" + members + "}").c_str()}});
  };
  QuilloraState s = read_ok<QuilloraState>(keys(R"("60":)" + kOscSet));
  ASSERT_EQ(s.custom_keys.size(), 1u);
  EXPECT_NE(custom_key_lookup(s.custom_keys, 60), nullptr);

  // Any order in the text, ascending in the record and when written again.
  s = read_ok<QuilloraState>(keys(R"("7":)" + kOscSet + R"(,"255":)" + kOscSet + R"(,"0":)" + kOscSet));
  std::string out;
  write_engine_state_compact(s, out);
  // The quotes and the bracket belong to the search text, so "0" cannot match inside a longer key
  // such as "60".
  const std::size_t k0 = out.find(R"("0":[)"), k7 = out.find(R"("7":[)"), k255 = out.find(R"("255":[)");
  EXPECT_TRUE(k0 < k7 && k7 < k255) << out.substr(0, 200);

  // A key's text is read as a JSON number first and checked against u8 afterwards, which decides
  // the message. "1e2" is a number but counts as floating point, "007" and "-" break the number
  // grammar, and "60a" has text left over after a number.
  expect_errors<QuilloraState>({
      {"key 256", keys(R"("256":)" + kOscSet), "invalid value: integer `256`, expected u8"},
      {"key 300", keys(R"("300":)" + kOscSet), "invalid value: integer `300`, expected u8"},
      {"negative key", keys(R"("-1":)" + kOscSet), "invalid value: integer `-1`, expected u8"},
      {"fraction", keys(R"("1.5":)" + kOscSet), "invalid type: floating point `1.5`, expected u8"},
      {"note name", keys(R"("C4":)" + kOscSet), "invalid value: expected key to be a number in quotes"},
      {"trailing text", keys(R"("60a":)" + kOscSet), "invalid value: expected key to be a number in quotes"},
      {"empty name", keys(R"("":)" + kOscSet), "invalid value: expected key to be a number in quotes"},
      {"leading zero", keys(R"("007":)" + kOscSet), "invalid number"},
      {"exponent", keys(R"("1e2":)" + kOscSet), "invalid type: floating point `100.0`, expected u8"},
      {"beyond doubles", keys(R"("1e400":)" + kOscSet), "number out of range"},
      {"lone minus", keys(R"("-":)" + kOscSet), "invalid number"},
      {"three records", keys(R"("60":)" + repeat(kOsc, 3)),
       "invalid length 3, expected an array of length 4"},
      {"not a list", keys(R"("60":)" + kOsc), "invalid type: map, expected an array of length 4"},
      {"not a map", edit(kState, {{"custom_keys", "[]"}}), "invalid type: sequence, expected a map"},
  });

  // The same key twice: the text reader keeps the later set (a value tree has only the later one).
  OscSet later = osc_set_default();
  // Marks the second set, so the lookup below can tell which of the two was kept.
  later[1].octave = 3;
  std::string later_text;
  {
    json::Writer w(json::Style::Compact);
    json::write_json(w, later);
    later_text = w.take();
  }
  const Result<QuilloraState> twice =
      read_engine_state_text(keys(R"("60":)" + kOscSet + R"(,"60":)" + later_text));
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(custom_key_lookup(twice->custom_keys, 60)->at(1).octave, 3);
}

TEST(EngineStateJson, SlotsAndModes) {
  QuilloraState s =
      read_ok<QuilloraState>(edit(kState, {{"custom_wavetables", "[null,[1,-0.5],null,null]"},
                                           {"custom_wavetable_names", R"([null,"Glass",null,null])"},
                                           {"lfo_mode", "[7,0,4]"},
                                           {"lfo_wavetables", "[[],null,null]"}}));
  // A null slot reads as an absent table, in contrast to the empty list in the last check of this
  // test.
  EXPECT_FALSE(s.custom_wavetables[0]);
  ASSERT_TRUE(s.custom_wavetables[1]);
  EXPECT_EQ(*s.custom_wavetables[1], (SampleList{1.0f, -0.5f}));
  EXPECT_EQ(s.custom_wavetable_names[1], "Glass");
  EXPECT_FALSE(s.custom_wavetable_names[0]);
  EXPECT_EQ(s.lfo_mode, (std::array<std::uint8_t, 3>{7, 0, 4}));
  ASSERT_TRUE(s.lfo_wavetables[0]);  // present and empty is not absent
  EXPECT_TRUE(s.lfo_wavetables[0]->empty());
}

TEST(EngineStateJson, ArrayForm) {
  // The array form gives the values by position, without names: quick, custom_keys, tuning,
  // base_freq, base_note. The nine that may follow are left out here and take their absent values.
  const std::string five = "[" + kOscSet + R"(,{},[[],[],[],[]],440,60])";
  const QuilloraState s = read_ok<QuilloraState>(five);
  EXPECT_EQ(s.base_freq, 440.0);
  EXPECT_EQ(s.base_note, 60);
  EXPECT_EQ(s.mod_matrix, mod_matrix_default());

  // Drops the closing bracket so that the remaining nine values can be appended. The "[]" among
  // them is the route table, and [1,2,3] is lfo_mode, which the check after the loop finds again
  // by its last number.
  std::string fourteen = five.substr(0, five.size() - 1);
  for (const char* v :
       {"[null,null,null,null]", "[null,null,null,null]", "[null,null,null,null]", "[]",
        "[null,null,null,null]", "[1,2,3]", "[null,null,null]", "[null,null,null]", "[null,null,null]"}) {
    fourteen += std::string(",") + v;
  }
  EXPECT_EQ(read_ok<QuilloraState>(fourteen + "]").lfo_mode[2], 3);

  // The length reported is the index of the first value that is required but missing. With quick
  // alone, custom_keys at index 1 may be absent, so the reader stops at tuning, index 2, and says
  // 2 although one value was given.
  expect_errors<QuilloraState>({
      {"quick alone", "[" + kOscSet + "]",
       "invalid length 2, expected struct QuilloraState with 14 elements"},
      {"four values", "[" + kOscSet + R"(,{},[[],[],[],[]],440])",
       "invalid length 4, expected struct QuilloraState with 14 elements"},
      {"fifteen values", fourteen + ",null]", "invalid length 15, expected fewer elements in array"},
  });
}

TEST(EngineStateJson, TextReaderRules) {
  // A key given twice fails the text reader; the value tree keeps the later value.
  const std::string twice = kState.substr(0, kState.size() - 1) + R"(,"base_note":60})";
  const Result<QuilloraState> from_text = read_engine_state_text(twice);
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(without_position(from_text.error()), "duplicate field `base_note`");
  // The text has no line break, so the line is 1; the column is left open because it depends on
  // the length of kState.
  EXPECT_NE(from_text.error().find(" at line 1 column "), std::string::npos) << from_text.error();
  const Result<QuilloraState> from_tree = read_engine_state_value(parse(twice));
  ASSERT_TRUE(from_tree.ok()) << from_tree.error();
  // The tree held 69 and then 60 for the same key, and the later one remains.
  EXPECT_EQ(from_tree->base_note, 60);

  // Only white space may follow the record.
  EXPECT_TRUE(read_engine_state_text(kState + " \t\r\n").ok());
  const Result<QuilloraState> trailing = read_engine_state_text(kState + " x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(without_position(trailing.error()), "trailing characters");

  // Keys in any order, unknown keys with any value skipped.
  const std::string reordered =
      R"({"zzz":{"a":[[[]]]},"base_note":69,"base_freq":432,"tuning":[[],[],[],[]],"quick":)" + kOscSet + "}";
  EXPECT_EQ(read_ok<QuilloraState>(reordered), read_ok<QuilloraState>(kState));
}

}  // namespace
}  // namespace qlr
