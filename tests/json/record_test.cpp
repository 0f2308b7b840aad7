/*
 * Checks that C++ records survive the trip to JSON and back, and that bad input is refused with
 * exact messages. A record is written in compact or indented form, then read along two routes:
 * straight from the text with from_json_text, or through a Value tree with parse_json_value_text
 * and from_json_value. The two routes are expected to give equal records, and their errors differ
 * mainly in that the text route adds a line and column. Where the routes part, as for duplicate
 * keys and some enumeration messages, a test pins each result. The record types come from the
 * fixture, and each test builds its own data.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/records_fixture.hpp"

namespace qlr::json::testing {
namespace {

// Strips the white space that lies outside strings.
std::string without_white_space(std::string_view text) {
  // Walks the text with one flag that tells whether the position is inside a string. It expects
  // complete JSON, in which a backslash is never the last character, because the character after
  // one is read without looking at the length.
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      // An escaped character is copied together with its backslash, so the quote in \" does not
      // count as the end of the string. Otherwise the flag would flip and spaces later in the same
      // text would be dropped.
      if (c == '\\')
        out.push_back(text[++i]);
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

// The compact text serves as the reference: stripping it must change nothing, and stripping the
// indented text must give the same bytes. Field order, number forms and escapes are thereby
// compared as well.
TEST(RecordForms, CompactAndIndentedDifferOnlyByWhiteSpaceAndReadBack) {
  const Kinds k = sample_kinds();
  const std::string compact = to_json_compact(k);
  const std::string indented = to_json_indented(k);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(without_white_space(compact), compact);  // spaces only inside texts
  EXPECT_EQ(without_white_space(indented), compact);
  // Both forms go through both routes, so four readings must equal the sample.
  for (const std::string& text : {compact, indented}) {
    auto direct = from_json_text<Kinds>(text);
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(*direct, k);
    auto tree = parse_json_value_text(text);
    ASSERT_TRUE(tree.ok()) << tree.error();
    auto via_tree = from_json_value<Kinds>(*tree);
    ASSERT_TRUE(via_tree.ok()) << via_tree.error();
    EXPECT_EQ(*via_tree, k);
  }
}

// Pins the exact layout: two spaces for each level, one space after the colon, no line break at
// the end. An absent optional is written as null and keeps its key.
TEST(RecordForms, IndentedLayout) {
  const Entry e{5, "wave", std::nullopt, "AAAA"};
  EXPECT_EQ(to_json_indented(e),
            "{\n  \"slot\": 5,\n  \"name\": \"wave\",\n  \"ref\": null,\n  \"embedded\": \"AAAA\"\n}");
  EXPECT_EQ(to_json_compact(e), R"({"slot":5,"name":"wave","ref":null,"embedded":"AAAA"})");
  // In a default record the empty list and the empty map stay on one line as [] and {}, while the
  // three-element array is spread with one element to a line.
  Kinds k;
  const std::string text = to_json_indented(k);
  EXPECT_NE(text.find("\"samples\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"by_key\": {},"), std::string::npos);
  EXPECT_NE(text.find("\"color\": [\n    0.0,\n    0.0,\n    0.0\n  ],"), std::string::npos);
  EXPECT_NE(text.find("\"route\": {\n    \"source\": 0,"), std::string::npos);
}

// The nested value under the unknown key must be skipped as a whole. "Source" differs from
// "source" in case and so counts as unknown too: its 9 must not reach the field. The integer 2
// fills the float depth, and the absent enabled and pol take true and 0.
TEST(RecordReaders, KeysInAnyOrderUnknownKeysSkippedDefaultsApplied) {
  const std::string text =
      R"({"unknown":{"deep":[[{"x":[1,2,{"y":null}]}]]},"depth":2,"dest":7,"Source":9,"source":1})";
  const Route want{1, 7, 2.0f, true, 0};
  auto direct = from_json_text<Route>(text);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(*direct, want);
  auto via_tree = from_json_value<Route>(*parse_json_value_text(text));
  ASSERT_TRUE(via_tree.ok()) << via_tree.error();
  EXPECT_EQ(*via_tree, want);
}

TEST(RecordReaders, DuplicateKeyRefusedByTextReaderAndLaterKeptByTree) {
  const std::string text = R"({"source":1,"dest":2,"depth":0.5,"source":4})";
  auto direct = from_json_text<Route>(text);
  ASSERT_FALSE(direct.ok());
  // Column 34 is the opening quote of the second "source", so the error points at the repeated key
  // and not at its value.
  EXPECT_EQ(direct.error(), "duplicate field `source` at line 1 column 34");
  // By the time from_json_value runs, the tree holds one entry for the key, the later one, so this
  // route has no duplicate left to refuse.
  auto via_tree = from_json_value<Route>(*parse_json_value_text(text));
  ASSERT_TRUE(via_tree.ok()) << via_tree.error();
  EXPECT_EQ(via_tree->source, 4);
}

// A variant may be written as a string or as an object whose single key is the name and whose
// value is null. The two error columns are kept apart because the routes word the case of a bare
// number differently: "string or map" from the tree, "variant identifier" from the text.
TEST(RecordReaders, EnumerationForms) {
  struct Case {
    const char* text;
    const char* tree_error;  // empty: reads as Side::Left
    const char* text_error;
  };
  const Case cases[] = {
      {R"("Left")", "", ""},
      {R"({"Left":null})", "", ""},
      {R"("left")", "unknown variant `left`, expected one of `Left`, `Right`, `Both`",
       "unknown variant `left`, expected one of `Left`, `Right`, `Both` at line 1 column 1"},
      {R"({"Left":1})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key at line 1 column 1"},
      {R"({"Left":null,"Right":null})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected string or map",
       "invalid type: integer `5`, expected variant identifier at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto tree = from_json_value<Side>(*parse_json_value_text(c.text));
    auto direct = from_json_text<Side>(c.text);
    // An empty expected error marks a success case, and those must read as Side::Left.
    if (*c.tree_error == 0) {
      ASSERT_TRUE(tree.ok()) << c.text << ": " << tree.error();
      ASSERT_TRUE(direct.ok()) << c.text << ": " << direct.error();
      EXPECT_EQ(*tree, Side::Left);
      EXPECT_EQ(*direct, Side::Left);
    } else {
      ASSERT_FALSE(tree.ok()) << c.text;
      ASSERT_FALSE(direct.ok()) << c.text;
      EXPECT_EQ(tree.error(), c.tree_error);
      EXPECT_EQ(direct.error(), c.text_error);
    }
  }
  // The list in the message depends on the number of variants: "one of" with three, "or" between
  // two, and the bare name for one.
  EXPECT_EQ(from_json_text<Pair>(R"("X")").error(),
            "unknown variant `X`, expected `On` or `Off` at line 1 column 1");
  EXPECT_EQ(from_json_text<Single>(R"("X")").error(),
            "unknown variant `X`, expected `Only` at line 1 column 1");
  EXPECT_EQ(to_json_compact(Side::Both), R"("Both")");
}

}  // namespace
}  // namespace qlr::json::testing

namespace qlr::json::testing {
namespace {

// One refused input. The text must still be valid JSON, since the tree has to be built before the
// typed reading can fail.
struct ErrorCase {
  std::string text;
  std::string tree_error;  // the text reader's error is this plus its position
  std::string position;
};

// Reads each text along both routes as T and compares the messages in full. It returns void
// because the ASSERT macros leave the function with a plain return; a failed one therefore ends
// this call and skips its remaining cases, while the calling test goes on.
template <typename T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto tree = parse_json_value_text(c.text);
    ASSERT_TRUE(tree.ok()) << c.text << ": " << tree.error();
    auto from_tree = from_json_value<T>(*tree);
    ASSERT_FALSE(from_tree.ok()) << c.text;
    EXPECT_EQ(from_tree.error(), c.tree_error) << c.text;
    auto direct = from_json_text<T>(c.text);
    ASSERT_FALSE(direct.ok()) << c.text;
    EXPECT_EQ(direct.error(), c.tree_error + " at " + c.position) << c.text;
  }
}

// A wrong kind gives "invalid type", a right kind outside the range gives "invalid value": for an
// 8-bit field 3.0 is refused as floating point although it is whole, and 300 as an integer that
// does not fit.
TEST(RecordReaders, ValueKindErrors) {
  expect_errors<std::uint8_t>({
      {"3.0", "invalid type: floating point `3.0`, expected u8", "line 1 column 1"},
      {"300", "invalid value: integer `300`, expected u8", "line 1 column 1"},
      {"-1", "invalid value: integer `-1`, expected u8", "line 1 column 1"},
      {"null", "invalid type: null, expected u8", "line 1 column 1"},
  });
  // -0 is read as a floating-point number to keep its sign, so an unsigned field refuses it as
  // `-0.0`. 4294967296 is 2^32, one more than the field can hold.
  expect_errors<std::uint32_t>({
      {"1.0", "invalid type: floating point `1.0`, expected u32", "line 1 column 1"},
      {"-0", "invalid type: floating point `-0.0`, expected u32", "line 1 column 1"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", "line 1 column 1"},
      {"\"7\"", "invalid type: string \"7\", expected u32", "line 1 column 1"},
  });
  // The 64-bit unsigned type is called usize in messages, not u64.
  expect_errors<std::uint64_t>(
      {{"2.5", "invalid type: floating point `2.5`, expected usize", "line 1 column 1"}});
  expect_errors<std::int32_t>({
      {"2147483648", "invalid value: integer `2147483648`, expected i32", "line 1 column 1"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32", "line 1 column 1"},
  });
  expect_errors<float>({{"null", "invalid type: null, expected f32", "line 1 column 1"}});
  expect_errors<double>({{"true", "invalid type: boolean `true`, expected f64", "line 1 column 1"}});
  expect_errors<bool>({{"1", "invalid type: integer `1`, expected a boolean", "line 1 column 1"}});
  expect_errors<std::string>({{"null", "invalid type: null, expected a string", "line 1 column 1"}});
  expect_errors<std::vector<float>>({{"{}", "invalid type: map, expected a sequence", "line 1 column 1"}});
  // Too few and too many elements have different messages, and both point at the opening bracket
  // instead of the place where the count went wrong.
  expect_errors<std::array<float, 3>>({
      {"[1,2]", "invalid length 2, expected an array of length 3", "line 1 column 1"},
      {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array", "line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected an array of length 3", "line 1 column 1"},
  });
  // A missing field is reported at the closing brace, column 22 here, since only there is it
  // certain that the key will not come. Records also accept an array of their fields, and its
  // length errors count all five fields, defaults included.
  expect_errors<Route>({
      {"null", "invalid type: null, expected struct Route", "line 1 column 1"},
      {R"({"source":1,"depth":0})", "missing field `dest`", "line 1 column 22"},
      {R"({"dest":"x"})", "invalid type: string \"x\", expected u16", "line 1 column 9"},
      {R"([1])", "invalid length 1, expected struct Route with 5 elements", "line 1 column 1"},
      {R"([1,2,3,true,0,9])", "invalid length 6, expected fewer elements in array", "line 1 column 1"},
  });
  // Nullable fields are not optional in the array form: two of the four elements are refused
  // although the two left out could have been null.
  expect_errors<Entry>(
      {{R"([1,"a"])", "invalid length 2, expected struct Entry with 4 elements", "line 1 column 1"}});
  // Errors in a map key are placed at the start of the value that follows it: in {"x":[1,2,3]}
  // column 6 is the bracket after the colon.
  expect_errors<std::map<std::uint8_t, Route>>({
      {R"({"x":[1,2,3]})", "expected key to be a number in quotes", "line 1 column 6"},
      {R"({"300":[1,2,3]})", "invalid value: integer `300`, expected u8", "line 1 column 8"},
  });
}

// The record also lacks source, dest and depth, yet the bad value of pol is what gets reported.
TEST(RecordReaders, TypeFaultReportedBeforeMissingField) {
  expect_errors<Route>({{R"({"pol":"x"})", "invalid type: string \"x\", expected u8", "line 1 column 8"}});
}

// Array elements fill the fields in declaration order. Only the defaulted fields at the end,
// enabled and pol, may be left off, so three, four and five elements all give the same record.
TEST(RecordReaders, ArrayFormTakesTrailingDefaults) {
  for (const char* text : {"[3,4,0.5]", "[3,4,0.5,true]", "[3,4,0.5,true,0]"}) {
    auto direct = from_json_text<Route>(text);
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(*direct, (Route{3, 4, 0.5f, true, 0}));
    auto via_tree = from_json_value<Route>(*parse_json_value_text(text));
    ASSERT_TRUE(via_tree.ok()) << via_tree.error();
    EXPECT_EQ(*via_tree, (Route{3, 4, 0.5f, true, 0}));
  }
  auto entry = from_json_text<Entry>(R"([4,"w",null,"AAAA"])");
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(*entry, (Entry{4, "w", std::nullopt, "AAAA"}));
}

TEST(RecordReaders, FloatFieldsTakeIntegersAndOverflowToInfinity) {
  auto r = from_json_text<Route>(R"({"source":1,"dest":2,"depth":2})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->depth, 2.0f);
  // 1e39 fits a double, so the tree accepts it; narrowing it to float then gives infinity and no
  // error.
  auto big = from_json_value<float>(*parse_json_value_text("1e39"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big, std::numeric_limits<float>::infinity());
  auto map = from_json_text<std::map<std::uint8_t, Route>>(R"({"10":[1,2,3],"9":[4,5,6]})");
  ASSERT_TRUE(map.ok()) << map.error();
  // Integer keys are written in numeric order, 9 before 10, whereas order by text would put "10"
  // first.
  EXPECT_EQ(to_json_compact(*map), R"({"9":{"source":4,"dest":5,"depth":6.0,"enabled":true,"pol":0},)"
                                   R"("10":{"source":1,"dest":2,"depth":3.0,"enabled":true,"pol":0}})");
}

TEST(RecordReaders, MapsWithTextKeysKeepTheKeysAsWrittenInByteOrder) {
  const char* text = R"({"b":[1,2,3],"\u00e9":[4,5,6],"":[7,8,9]})";
  auto direct = from_json_text<std::map<std::string, Route>>(text);
  ASSERT_TRUE(direct.ok()) << direct.error();
  auto via_tree = from_json_value<std::map<std::string, Route>>(*parse_json_value_text(text));
  ASSERT_TRUE(via_tree.ok()) << via_tree.error();
  EXPECT_EQ(*direct, *via_tree);
  EXPECT_EQ(to_json_compact(*direct),
            R"({"":{"source":7,"dest":8,"depth":9.0,"enabled":true,"pol":0},)"
            R"("b":{"source":1,"dest":2,"depth":3.0,"enabled":true,"pol":0},)"
            "\"\u00e9\":{\"source\":4,\"dest\":5,\"depth\":6.0,\"enabled\":true,\"pol\":0}}");
  expect_errors<std::map<std::string, Route>>({
      {"[]", "invalid type: sequence, expected a map", "line 1 column 1"},
      {R"({"a":1})", "invalid type: integer `1`, expected struct Route", "line 1 column 6"},
  });
}

// The first text gives two values, and their ratio 6 / 3 = 2 continues them up to 384. The second
// gives ten, of which eight are kept; its outer brackets are the array form of Tuned, with note
// left to its default.
TEST(RecordReaders, FieldWithItsOwnCodec) {
  for (const char* text : {R"({"table":[3,6]})", R"([[3,6,12,24,48,96,192,384,768,1536]])"}) {
    auto direct = from_json_text<Tuned>(text);
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(direct->table, (Table{3, 6, 12, 24, 48, 96, 192, 384}));
    auto via_tree = from_json_value<Tuned>(*parse_json_value_text(text));
    ASSERT_TRUE(via_tree.ok()) << via_tree.error();
    EXPECT_EQ(*via_tree, *direct);
  }
  // With no values at all the table starts at 1 and doubles.
  EXPECT_EQ(from_json_text<Tuned>(R"({"table":[]})")->table, (Table{1, 2, 4, 8, 16, 32, 64, 128}));
  // Column 13 is the "x" itself, so a fault inside the codec's list keeps its own position.
  EXPECT_EQ(from_json_text<Tuned>(R"({"table":[1,"x"]})").error(),
            "invalid type: string \"x\", expected f64 at line 1 column 13");
  EXPECT_EQ(from_json_text<Tuned>(R"({"note":1})").error(), "missing field `table` at line 1 column 10");
  EXPECT_EQ(to_json_compact(Tuned{{1, 2, 4, 8, 16, 32, 64, 128}, 60}),
            R"({"table":[1.0,2.0,4.0,8.0,16.0,32.0,64.0,128.0],"note":60})");
}

// A tree orders its keys by bytes, so depth comes first here, while direct writing follows the
// order of declaration and starts with source.
TEST(RecordForms, RecordAsValueTreeHasKeysInByteOrder) {
  const Value v = to_json_value(Route{1, 2, 0.5f, false, 3});
  EXPECT_EQ(write_value(v, Style::Compact), R"({"depth":0.5,"dest":2,"enabled":false,"pol":3,"source":1})");
}

}  // namespace
}  // namespace qlr::json::testing
