/*
 * Tests the JSON text layer below the records: how numbers and strings are written and read, and
 * how a Value tree is parsed, printed and refused. Number tests compare output with fixed texts
 * and then check that reading it gives the same value back. String tests move escapes, multi-byte
 * characters and bad bytes through many positions, since the scan works on blocks. Tree tests pin
 * the kind chosen for each number, the order of keys, the nesting limit, and the line and column
 * of each syntax error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/number_text.hpp"
#include "json/record.hpp"

namespace qlr::json {
namespace {

// A float is written with the fewest digits that identify it as a float: 0.1f gives 0.1, not the
// longer digits of its value as a double. Whole values keep ".0" so that they read back as
// floating point, and NaN and the infinities become null because JSON has no form for them.
TEST(NumberText, FloatsShortestInTheirOwnWidth) {
  constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct F32 {
    float v;
    const char* text;
  };
  // These cases fix where the exponent form begins: 1.0e12f is still written out and 1e13f is not,
  // while 0.000001f is plain and 1e-7f is not.
  const F32 f32_cases[] = {
      {0.1f, "0.1"},
      {432.0f, "432.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1e-7f, "1e-7"},
      {1.5e20f, "1.5e20"},
      {1e13f, "1e13"},
      {9999999.0f, "9999999.0"},
      {0.000001f, "0.000001"},
      {0.000001234f, "0.000001234"},
      {-2.5f, "-2.5"},
      {kNanF, "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {3.4028235e38f, "3.4028235e38"},
      {1.0e12f, "1000000000000.0"},
  };
  for (const auto& c : f32_cases) EXPECT_EQ(to_json_compact(c.v), c.text) << c.text;
  struct F64 {
    double v;
    const char* text;
  };
  // Doubles switch to the exponent later than floats: 1e13 and 1e15 are written out, and 1e16 is
  // the first case here with an exponent.
  const F64 f64_cases[] = {
      {432.0, "432.0"},
      {0.1, "0.1"},
      {1e13, "10000000000000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {-1.5e-7, "-1.5e-7"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {kInf, "null"},
      {-kInf, "null"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : f64_cases) EXPECT_EQ(to_json_compact(c.v), c.text) << c.text;
  EXPECT_EQ(to_json_compact(std::uint64_t{18446744073709551615ull}), "18446744073709551615");
  // Written as a difference because 2147483648 alone does not fit a 32-bit int.
  EXPECT_EQ(to_json_compact(std::int32_t{-2147483647 - 1}), "-2147483648");
}

// Exact equality is meant here, with no tolerance. The values include the smallest subnormals, the
// smallest normals and the largest float; 16777217.0f is 2^24 + 1, which a float cannot hold and
// which is already rounded in the literal.
TEST(NumberText, WrittenFloatsReadBackExactly) {
  for (float f : {0.1f, 1e-7f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 16777217.0f, 0.3f}) {
    auto back = from_json_text<float>(to_json_compact(f));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, f);
  }
  for (double d : {0.1, 1e300, 5e-324, 2.2250738585072014e-308, 1.0 / 3.0}) {
    auto back = from_json_text<double>(to_json_compact(d));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, d);
  }
}

TEST(NumberText, ReadingMatchesCorrectlyRoundedConversion) {
  // Decimal texts of every length and scale, read through the tree, against the library conversion.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // A linear congruential generator with a fixed start, so every run tests the same texts. The
  // shift drops the low bits, which are the least random in this kind of generator.
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = std::to_string(next() % 100000000000000000ull);
    const int point = static_cast<int>(next() % (text.size() + 1));
    // JSON needs a digit before the point, so position 0 is moved to 1: "123" becomes "1.23". A
    // position equal to the length leaves the text without a point.
    if (point < static_cast<int>(text.size())) text.insert(point > 0 ? point : 1, ".");
    // A one-digit text with position 0 becomes "5.", which is not valid JSON, so the point is
    // taken off again.
    if (text.back() == '.') text.pop_back();
    if (next() % 2) text += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
    // Without a point or exponent the tree would hold an integer, and as_float below needs a
    // floating-point number.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    auto tree = parse_json_value_text(text);
    ASSERT_TRUE(tree.ok()) << text << ": " << tree.error();
    EXPECT_EQ(tree->as_float(), *parse_float<double>(text)) << text;
  }
}

TEST(StringText, EscapeTable) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f\xC3\xA9", "\"/\x7f\xC3\xA9\""},
      {"tab\there \"quoted\" \xC3\xA9", "\"tab\\there \\\"quoted\\\" \xC3\xA9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_compact(c.in), c.out);
    auto back = from_json_text<std::string>(c.out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.in);
  }
  // A stray byte that is not UTF-8 is written as U+FFFD, so that the file stays readable.
  EXPECT_EQ(to_json_compact(std::string("a\xFF\xC3"
                                        "b")),
            "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\"");
  auto pair = from_json_text<std::string>(R"("\ud83d\ude00\u00e9\/")");
  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(*pair, "\xF0\x9F\x98\x80\xC3\xA9/");
}

// Strings are scanned many bytes at a time: every kind of byte that stops the scan, at each place
// of the words around it, and in the last bytes of the text, where whole words no longer fit.
TEST(StringText, EachStoppingByteAtEachPlace) {
  struct Case {
    std::string json;     // as it stands inside the quotes
    std::string decoded;  // what it reads as; empty for an error
    const char* error;    // the error before " at line 1 column C", C the byte where the case starts
  };
  const Case cases[] = {
      {"\\\"", "\"", nullptr},
      {"\\\\", "\\", nullptr},
      {"\\n", "\n", nullptr},
      {"\\u00e9", "\xC3\xA9", nullptr},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80", nullptr},
      {"\xC3\xA9", "\xC3\xA9", nullptr},
      {"\xE2\x82\xAC", "\xE2\x82\xAC", nullptr},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
      {"\x7F ", "\x7F ", nullptr},
      {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {std::string(1, '\0'), "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\x80", "", "invalid unicode code point"},
      {"\xC3(", "", "invalid unicode code point"},
  };
  for (const Case& c : cases) {
    // Forty-one starting places move the case across several machine words, and the lengths after
    // it include 0, where the closing quote follows at once.
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{33}}) {
        const std::string plain_before(before, 'a');
        const std::string plain_after(after, 'b');
        const std::string json = "\"" + plain_before + c.json + plain_after + "\"";
        const auto read = from_json_text<std::string>(json);
        const std::string where = "case of " + std::to_string(c.json.size()) + " bytes \"" + c.json +
                                  "\" after " + std::to_string(before) + ", before " + std::to_string(after);
        if (c.error == nullptr) {
          ASSERT_TRUE(read.ok()) << where << ": " << read.error();
          const std::string decoded = plain_before + c.decoded + plain_after;
          EXPECT_EQ(*read, decoded) << where;
          // The writer scans the same way: what it writes reads back.
          EXPECT_EQ(*from_json_text<std::string>(to_json_compact(decoded)), decoded) << where;
        } else {
          ASSERT_FALSE(read.ok()) << where;
          // The opening quote is column 1, so with no letters before it the case starts at column
          // 2. For a broken multi-byte character the position is its first byte.
          EXPECT_EQ(read.error(), std::string(c.error) + " at line 1 column " + std::to_string(before + 2))
              << where;
        }
      }
    }
  }
}

// A text of megabytes (a sound inside a saved state) is scanned and copied in pieces into a room whose
// pages are taken ahead: escapes and characters on the borders of pieces and of the steps come through.
TEST(StringText, LongTextWithEscapesAtEveryBorder) {
  // About five megabytes of digits and commas that need no escaping. The numbers keep changing, so
  // a piece copied twice or to the wrong place would show up in the comparison.
  std::string text;
  for (std::size_t i = 0; text.size() < (std::size_t{5} << 20); ++i)
    text += std::to_string(i * 7919 % 100003) + ",";
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  std::size_t k = 0;
  // Visits each multiple of 64 KiB. The margin of 64 bytes keeps the furthest replacement, at
  // border + 15, inside the text.
  for (std::size_t border = std::size_t{64} << 10; border + 64 < text.size();
       border += std::size_t{64} << 10) {
    for (std::size_t at : {border - 17, border - 8, border - 1, border, border + 1, border + 15}) {
      // Six strings meet six places, so each place gets the same string at every border, and none
      // overlaps the next. Keep it so when changing either list: a multi-byte character cut by its
      // neighbour would be written as U+FFFD and not read back equal. Each replacement has the
      // length of what it replaces, so the borders stay put.
      const std::string& s = specials[k++ % std::size(specials)];
      text.replace(at, s.size(), s);
    }
  }
  const std::string json = to_json_compact(text);
  const auto read = from_json_text<std::string>(json);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->size(), text.size());
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(*read == text);

  // A stray control byte far into it is still found where it is.
  std::string broken = json;
  // The byte at index 3 MiB + 5 is column 3 MiB + 6, as columns count from 1. The line stays 1
  // because the writer escapes line breaks.
  broken[(std::size_t{3} << 20) + 5] = '\t';
  const auto refused = from_json_text<std::string>(broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                std::to_string((std::size_t{3} << 20) + 6));
}

// Integers become UInt or negative integers as long as they fit 64 bits. One step outside, at 2^64
// or at -2^63 - 1, they become Float, and so do -0, to keep its sign, and 2.0, because of its
// point.
TEST(ValueTree, NumberKindsAndByteOrderedKeys) {
  auto v = parse_json_value_text(
      R"({"b":1,"a":-1,"c":-0,"d":18446744073709551616,"e":-9223372036854775809,"f":2.0,)"
      R"("g":18446744073709551615,"h":-9223372036854775808,"B":0,"\u00e9":1,"a":-2})");
  ASSERT_TRUE(v.ok()) << v.error();
  const Value& t = *v;
  EXPECT_EQ(t.find("b")->kind(), Value::Kind::UInt);
  EXPECT_EQ(t.find("a")->as_negint(), -2);  // the later of the two
  EXPECT_EQ(t.find("c")->kind(), Value::Kind::Float);
  EXPECT_TRUE(std::signbit(t.find("c")->as_float()));
  EXPECT_EQ(t.find("d")->kind(), Value::Kind::Float);
  EXPECT_EQ(t.find("d")->as_float(), 18446744073709551616.0);
  EXPECT_EQ(t.find("e")->kind(), Value::Kind::Float);
  EXPECT_EQ(t.find("f")->kind(), Value::Kind::Float);
  EXPECT_EQ(t.find("g")->as_uint(), 18446744073709551615ull);
  EXPECT_EQ(t.find("h")->as_negint(), std::numeric_limits<std::int64_t>::min());
  // Byte order puts "B" before the small letters and the two-byte character last. The key "a"
  // appears once, with its later value.
  EXPECT_EQ(write_value(t, Style::Compact),
            "{\"B\":0,\"a\":-2,\"b\":1,\"c\":-0.0,\"d\":1.8446744073709552e19,\"e\":-9.223372036854776e18,"
            "\"f\":2.0,\"g\":18446744073709551615,\"h\":-9223372036854775808,\"\xC3\xA9\":1}");
  EXPECT_EQ(write_value(*parse_json_value_text(R"({"z":[],"y":{},"x":[1,{"k":true}]})"), Style::Indented),
            "{\n  \"x\": [\n    1,\n    {\n      \"k\": true\n    }\n  ],\n  \"y\": {},\n  \"z\": []\n}");
}

// Columns count bytes from 1, and an input that ends too early is reported at its last byte, which
// is column 0 for an empty text. Other errors point at the offending character, except that a
// number out of range is reported at its start and a bad surrogate at the last digit of the escape
// that proves it wrong.
TEST(ValueTree, SyntaxErrorsWithPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,\n  x]", "expected value at line 2 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trve", "expected ident at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "invalid unicode code point at line 1 column 13"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1] // note", "trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto v = parse_json_value_text(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
  // Too small is treated unlike too large: 1e-400 is accepted and becomes zero with its sign kept,
  // while 1e400 above is refused.
  auto tiny = parse_json_value_text("[1e-400, -1e-400]");
  ASSERT_TRUE(tiny.ok()) << tiny.error();
  EXPECT_EQ(write_value(*tiny, Style::Compact), "[0.0,-0.0]");
}

TEST(ValueTree, NestingLimit) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // 128 levels are the most that is accepted. With 129 the error stands at the bracket that opens
  // the level too many.
  EXPECT_TRUE(parse_json_value_text(nested(128, '[', ']')).ok());
  auto deep = parse_json_value_text(nested(129, '[', ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"k\":";
  objects += "1" + std::string(129, '}');
  // Each opening {"k": takes five characters, so the 129th brace is at 128 * 5 + 1 = 641. Objects
  // count towards the same limit as arrays.
  EXPECT_EQ(parse_json_value_text(objects).error(), "recursion limit exceeded at line 1 column 641");
  // Deep input is refused without recursing into it, however deep it goes.
  EXPECT_FALSE(parse_json_value_text(std::string(1000000, '[')).ok());
  // The record text reader skips unknown values under the same limit.
  EXPECT_EQ(from_json_text<Value>(nested(129, '[', ']')).error(),
            "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace qlr::json
