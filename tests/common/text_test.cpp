/*
 * Checks the text helpers mostly through tables of input and expected output: number parsing,
 * UTF-8 handling, path stems, ASCII comparison and Unicode lower case. Malformed bytes run through
 * many of the tables, because each helper has its own rule for them: validation and decoding
 * refuse them, lossy text replaces them, and trimming and lower-casing leave them in place.
 * Expected strings are spelled as bytes or escapes, so the results do not depend on how an editor
 * shows them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/ascii.hpp"
#include "common/lower_case.hpp"
#include "common/number_text.hpp"
#include "common/path_text.hpp"
#include "common/utf8.hpp"

namespace qlr {
namespace {

TEST(NumberText, IntegersParseWhollyOrNotAtAll) {
  EXPECT_EQ(parse_integer<std::uint8_t>("255"), 255);
  EXPECT_EQ(parse_integer<std::int32_t>("-12"), -12);
  // Only 256 fails by its size; the others fail by form, since a sign on an unsigned type, a
  // space, a fraction or a hex prefix is not accepted.
  for (const char* bad : {"", "256", "-1", "+1", " 1", "1 ", "1.0", "0x10"}) {
    EXPECT_FALSE(parse_integer<std::uint8_t>(bad).has_value()) << bad;
  }
  // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal, even with a minus in front.
  EXPECT_EQ(integer_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

TEST(NumberText, FloatsIgnoreTheLocaleAndTellOverflowFromUnderflow) {
  // A comma locale must not change the decimal point (not every machine has one installed).
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(parse_float<double>("1.5"), 1.5);
  // The locale belongs to the whole process, so it is put back before other checks run.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(parse_float<double>("-2e3"), -2000.0);
  EXPECT_EQ(parse_float<double>("1e-400"), 0.0);
  // Underflow gives zero but keeps the sign; -0.0 == 0.0 holds, so only signbit can tell them
  // apart.
  EXPECT_TRUE(std::signbit(*parse_float<double>("-0.0000001e-400")));
  EXPECT_FALSE(parse_float<double>("1e400").has_value());
  // The exponent 301 alone would fit, but the nine digits bring the value to about 1.23e309, above
  // the double maximum of about 1.8e308.
  EXPECT_FALSE(parse_float<double>("123456789e301").has_value());
  // This is 1.23e-324, less than half the smallest subnormal (about 4.9e-324), so it rounds to
  // zero.
  EXPECT_EQ(parse_float<double>("0.000123e-320"), 0.0);
  EXPECT_EQ(parse_float<float>("1e39"), std::nullopt);
  for (const char* bad : {"", "inf", "nan", "-inf", "+1", "1,5", ".5", "1.5x"}) {
    EXPECT_FALSE(parse_float<double>(bad).has_value()) << bad;
  }
}

TEST(NumberText, ShortestDigits) {
  // The digits are the shortest for the float itself; 0.1f widened to double would need many more.
  const ShortestDigits a = shortest_digits(0.1f);
  EXPECT_EQ(std::string(a.digits, a.count), "1");
  EXPECT_EQ(a.exponent, -1);
  const ShortestDigits b = shortest_digits(-1234.5);
  EXPECT_EQ(std::string(b.digits, b.count), "12345");
  // The point stands after the first digit: 1.2345 x 10^3. The sign is not among the digits.
  EXPECT_EQ(b.exponent, 3);
}

TEST(Utf8, ValidationRejectsMalformedSequences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii text, long enough for the word loop", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // truncated
      {"abc\x80", false},           // stray continuation byte
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, DecodeAndEncodeRoundTrip) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  std::u32string cps;
  while (auto cp = decode_utf8(text, pos)) cps.push_back(*cp);
  // The loop also ends at a malformed sequence, so the position must show that the whole text was
  // consumed.
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(cps, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
  std::string back;
  for (char32_t cp : cps) append_utf8(back, cp);
  EXPECT_EQ(back, text);
  std::string replaced;
  // A surrogate has no UTF-8 form, so U+FFFD is appended in its place.
  append_utf8(replaced, 0xD800);
  EXPECT_EQ(replaced, "\xEF\xBF\xBD");
  std::size_t bad = 0;
  EXPECT_FALSE(decode_utf8("\xC3(", bad).has_value());
  // A failed decode leaves the position at the bad byte, so the caller decides how to step over
  // it.
  EXPECT_EQ(bad, 0u);
}

TEST(Utf8, LossyTextReplacesEachStrayByte) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain \xE2\x82\xAC", "plain \xE2\x82\xAC"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two stray bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},                // truncated at the end
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(Utf8, CutEndsBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string cut;
  };
  // The limit counts bytes. The four-byte character after "ab" ends at byte 6, so a limit of 6
  // keeps it and a limit of 5 falls back to byte 2.
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abcd", 3, "abc"},
      {"a\u00e9", 2, "a"},        // inside a two-byte character
      {"a\u20ac", 3, "a"},        // inside a three-byte one
      {"ab\U0001D11E", 5, "ab"},  // inside a four-byte one
      {"ab\U0001D11Ez", 6, "ab\U0001D11E"},
      {"\u00e9", 0, ""},
      {"\x80\x80\x80", 2, ""},  // nothing but continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf8(c.text, c.max_bytes), c.cut) << c.text << " " << c.max_bytes;
}

TEST(Utf8, TrimTakesUnicodeWhiteSpaceButNoStrayBytes) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00A0\u2028x y\u3000\u0085", "x y"},
      {"\u2005\u200Bz", "\u200Bz"},  // a zero-width space is not white space
      {"\xFF ", "\xFF"},
      {" \xE2\x80", "\xE2\x80"},  // a cut-off sequence stays
      {"\xE2\u2028", "\xE2"},     // white space right after a stray lead byte goes
      {std::string("\0 ", 2), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
  EXPECT_FALSE(is_unicode_white_space(U'\u200B'));
  EXPECT_TRUE(is_unicode_white_space(U'\u1680'));
}

TEST(PathText, FileStemDropsTheLastExtension) {
  struct Case {
    const char* path;
    const char* stem;
  };
  // A leading dot does not start an extension, a trailing slash yields the folder's name, and a
  // stray byte comes out as U+FFFD.
  const Case cases[] = {
      {"/", ""},
      {"a/..", ""},
      {".", ""},
      {"dir/name.tun", "name"},
      {"dir/archive.tar.gz", "archive.tar"},
      {"dir/sub/", "sub"},
      {"dir/.hidden", ".hidden"},
      {"plain", "plain"},
      {"dir/bad\xFF.qlr2", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
}

TEST(Ascii, CaseAndSpaceOnlyInTheAsciiRange) {
  EXPECT_EQ(ascii_lower("Key=AbCdEF\u00C9\xFF"), "key=abcdef\u00C9\xFF");
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // "[" and "{", like "@" and "`", differ only in bit 0x20, so folding case by that bit without a
  // check for letters would wrongly match them.
  const Case cases[] = {
      {".WaV", ".wav", true},   {"Thumbs.DB", "thumbs.db", true}, {"", "", true},
      {".wav", ".wavx", false}, {"\u00C9", "\u00E9", false},      {"[", "{", false},
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(trim_ascii_space(" \t\r\n\v\f x y \f"), "x y");
  EXPECT_EQ(trim_ascii_space("\u00A0x\u00A0"), "\u00A0x\u00A0");
  EXPECT_EQ(trim_ascii_space("   "), "");
}

TEST(LowerCase, FullUnicodeMappingKeepsStrayBytes) {
  struct Case {
    std::string text;
    std::string lower;
  };
  std::string dotted_capitals, dotted_lowers;  // each 2-byte capital grows to 3 bytes
  // The text grows from 80 to 120 bytes, so output space sized by the input would not be enough.
  for (int i = 0; i < 40; ++i) dotted_capitals += "\u0130", dotted_lowers += "i\u0307";
  // A capital sigma becomes the final form at the end of a word and the ordinary one elsewhere.
  // The literal "A\xFF" "B\xC3" is split because B is a hex digit and would otherwise be read as
  // part of the escape.
  const Case cases[] = {
      {"", ""},
      {"Exact Tuning NOTE 60", "exact tuning note 60"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"\u0394 8", "\u03B4 8"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u03A3A", "\u03C3a"},
      {"\u1E9E", "\u00DF"},
      {"\U00010400", "\U00010428"},
      {dotted_capitals, dotted_lowers},
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},
      {"\u00C9\xED\xA0\x80X", "\u00E9\xED\xA0\x80x"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace qlr
