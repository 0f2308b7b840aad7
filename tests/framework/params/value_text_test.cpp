/*
 * Checks the conversions between parameter values and their display text, in both directions.
 * Tables pair an input with the text or value it must give, and one loop runs each table, naming
 * the failing entry. An empty optional stands for text that a parser refuses. Whole numbers,
 * booleans, choices and trimming are checked directly.
 */
#include "framework/params/value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qlr::framework {
namespace {

struct TextCase {
  const char* what;
  std::function<std::string()> make;
  const char* expected;
};

TEST(ValueText, WritesEveryRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The sign is judged after rounding for decimals: -0.04 at one place becomes 0.0, while -0.06
  // becomes -0.1. Pan takes its letter from the value before rounding, so -0.004 gives 0L, and
  // only zero of either sign gives C. Decibels are 20 * log10(gain): 0.001 gives -60, and
  // 0.0000099, about -100.09 dB, already reads -inf.
  const std::vector<TextCase> cases = {
      {"fixed halves to even", [] { return fixed_text(0.125, 2); }, "0.12"},
      {"fixed 2.5 at 0", [] { return fixed_text(2.5, 0); }, "2"},
      {"decimal positive", [] { return decimal_text(12.0f, 1); }, "12.0"},
      {"decimal tiny negative is zero", [] { return decimal_text(-0.04f, 1); }, "0.0"},
      {"decimal negative zero", [] { return decimal_text(-0.0f, 2); }, "0.00"},
      {"decimal negative half at 0 decimals", [] { return decimal_text(-0.5f, 0); }, "0"},
      {"decimal negative that stays", [] { return decimal_text(-0.06f, 1); }, "-0.1"},
      {"decimal no decimals", [] { return decimal_text(1200.0f, 0); }, "1200"},
      {"percent half", [] { return percent_text(0.5f, 0); }, "50"},
      {"percent past one", [] { return percent_text(1.1f, 0); }, "110"},
      {"percent negative", [] { return percent_text(-0.5f, 0); }, "-50"},
      {"percent zero", [] { return percent_text(0.0f, 0); }, "0"},
      {"db unity", [] { return db_text(1.0f, 2); }, "0.00"},
      {"db silence", [] { return db_text(0.0f, 2); }, "-inf"},
      {"db just below the floor", [] { return db_text(0.0000099f, 2); }, "-inf"},
      {"db minus 24", [] { return db_text(0.0630957f, 2); }, "-24.00"},
      {"db minus 60", [] { return db_text(0.001f, 2); }, "-60.00"},
      {"pan centre", [] { return pan_text(0.0f); }, "C"},
      {"pan negative zero is centre", [] { return pan_text(-0.0f); }, "C"},
      {"pan left", [] { return pan_text(-0.25f); }, "25L"},
      {"pan right", [] { return pan_text(1.0f); }, "100R"},
      {"pan almost centre", [] { return pan_text(-0.004f); }, "0L"},
      {"pan nan", [nan] { return pan_text(nan); }, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make(), c.expected) << c.what;
}

struct ParseCase {
  const char* text;
  std::function<std::optional<float>(std::string_view)> parse;
  std::optional<float> expected;
};

TEST(ValueText, ParsesEveryRule) {
  const auto number = [](std::string_view unit) {
    // The unit is captured as a view, so the text passed in must outlive the parser; the string
    // literals below do.
    return [unit](std::string_view t) { return number_parse(t, unit); };
  };
  const auto percent = [](std::string_view t) { return percent_parse(t); };
  const auto db = [](std::string_view t) { return db_parse(t); };
  const auto pan = [](std::string_view t) { return pan_parse(t); };
  // A unit counts only with its leading space, and may repeat: "12 ct ct" is 12, but "440Hz" is
  // refused. Too small a number becomes 0, while too large a one is refused. For decibels, -100
  // and below mean silence, and 20 dB is 10^(20/20) = 10. Pan goes by its last letter in either
  // case: "30 l" is -30/100, and "zzz C" is still the centre.
  const std::vector<ParseCase> cases = {
      {"440 Hz", number(" Hz"), 440.0f},
      {"440", number(" Hz"), 440.0f},
      {"12 ct ct", number(" ct"), 12.0f},
      {"440Hz", number(" Hz"), std::nullopt},
      {".5", number(""), 0.5f},
      {"5.", number(""), 5.0f},
      {"+3", number(""), 3.0f},
      {"-2e1", number(""), -20.0f},
      {"1e-400", number(""), 0.0f},
      {"1e999", number(""), std::nullopt},
      {"inf", number(""), std::nullopt},
      {"nan", number(""), std::nullopt},
      {"abc", number(""), std::nullopt},
      {"", number(""), std::nullopt},
      {"-", number(""), std::nullopt},
      {"1e", number(""), std::nullopt},
      {"50%", percent, 0.5f},
      {"50 %", percent, 0.5f},
      {"35 %", percent, 0.35f},
      {"abc", percent, std::nullopt},
      {"-inf", db, 0.0f},
      {"-INF dB", db, 0.0f},
      {"-120", db, 0.0f},
      {"-100", db, 0.0f},
      {"0", db, 1.0f},
      {"20 dB", db, 10.0f},
      {"inf", db, std::nullopt},
      {"30 l", pan, -0.3f},
      {"25R", pan, 0.25f},
      {"c", pan, 0.0f},
      {"zzz C", pan, 0.0f},
      {"30", pan, std::nullopt},
      {"L", pan, std::nullopt},
      {"", pan, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = c.parse(c.text);
    // Stops the test on a mismatch, so that c.expected surely holds a value when it is
    // dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.expected) << c.text;
    }
  }
  // 10^(-6/20) is about 0.501187; the tolerance allows for the constant's six decimals.
  EXPECT_NEAR(*db_parse("-6"), 0.501187f, 1e-6f);
}

TEST(ValueText, ParsesWholeNumbersBooleansAndChoices) {
  EXPECT_EQ(whole_number_parse("3", ""), 3);
  EXPECT_EQ(whole_number_parse("-4", ""), -4);
  EXPECT_EQ(whole_number_parse("+2", ""), 2);
  EXPECT_EQ(whole_number_parse("7 v", " v"), 7);
  EXPECT_EQ(whole_number_parse("3.5", ""), std::nullopt);
  EXPECT_EQ(whole_number_parse("", ""), std::nullopt);
  // Whole numbers out of range are clamped to the 32-bit limits, where number_parse refuses an
  // overflow.
  EXPECT_EQ(whole_number_parse("99999999999999999999999", ""), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(whole_number_parse("-99999999999", ""), std::numeric_limits<std::int32_t>::min());

  for (const char* on : {"on", "ON", "True", "TRUE"}) EXPECT_TRUE(boolean_parse(on)) << on;
  // Text that is not a full match for an accepted word, such as "onn", reads as off rather than as
  // an error.
  for (const char* off : {"off", "yes", "1", "", "onn"}) EXPECT_FALSE(boolean_parse(off)) << off;

  // Choices match exactly and give their index: case matters, and the minus sign U+2212 is not the
  // ASCII hyphen.
  const std::vector<std::string> names = {"Sine", "Saw", "Comb \u2212"};
  EXPECT_EQ(choice_parse("Saw", names), 1u);
  EXPECT_EQ(choice_parse("saw", names), std::nullopt);
  EXPECT_EQ(choice_parse("Comb \u2212", names), 2u);
  EXPECT_EQ(choice_parse("Comb -", names), std::nullopt);
}

TEST(ValueText, TrimsWhiteSpaceOnly) {
  // The space inside the text stays; only the ends are cut.
  EXPECT_EQ(trim(" \t 12 ct\r\n"), "12 ct");
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace qlr::framework
