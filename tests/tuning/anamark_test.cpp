/*
 * Checks that AnaMark .tun text turns into a table of key frequencies and back. Reading takes
 * cents from the pitch sections, fills absent keys with 100 cents per key and converts with base *
 * 2^(cents / 1200); writing does the reverse and puts each key into two sections, once in whole
 * cents and once with six decimals. The error tests fix which message comes first, and the round
 * trips feed the written text straight to the parser. The file loader is tested last, on files
 * made in a temporary directory.
 */
#include "tuning/anamark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "files/temp_env.hpp"
#include "tuning/text.hpp"

namespace qlr {
namespace {

// Twelve-tone equal temperament with key 69 at 440 Hz, the table of a map that gives no key.
double tet440(std::size_t k) { return 440.0 * std::pow(2.0, (static_cast<double>(k) - 69.0) / 12.0); }

// Accepted text gives "(parsed)", which no row expects, so a row that wrongly parses fails and
// error() is not called on a good result.
std::string tun_error_of(std::string_view text) {
  Result<TuningMap> r = parse_tun(text, "f");
  return r ? std::string("(parsed)") : r.error();
}

// Keys are matched without regard to case and quoted in lower case, so BaseFreq is reported as
// basefreq, while values are quoted as written. NOTES begins with note and is therefore taken as a
// note line with a bad index. A semicolon after a value does not start a comment but makes the
// number fail.
TEST(ParseTun, ReportsTheFirstErrorMet) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "no `note N=cents` lines found \xE2\x80\x94 not a .tun file?"},
      {"[Tuning]\nbasefreq=440\nfoo=1\n", "no `note N=cents` lines found \xE2\x80\x94 not a .tun file?"},
      // Notes outside the pitch sections, or before any header, do not count.
      {"note 1=100\n[Info]\nnote 2=200\n", "no `note N=cents` lines found \xE2\x80\x94 not a .tun file?"},
      {"[Tuning]\nnote 200=100\n", "no `note N=cents` lines found \xE2\x80\x94 not a .tun file?"},
      {"[Tuning]\nbasefreq=abc\nnote 0=0\n", "bad basefreq: abc"},
      {"[Tuning]\nBaseFreq = nan\n", "bad basefreq: nan"},
      {"[Tuning]\nnote x=100\n", "bad note index: note x"},
      {"[Tuning]\nNOTES=1\n", "bad note index: notes"},
      {"[Tuning]\nnote -1=100\n", "bad note index: note -1"},
      {"[Tuning]\nnote 60=6000 ; middle C\n", "bad cents for note 60: 6000 ; middle C"},
      {"[Exact Tuning]\nNote 5 = \n", "bad cents for note 5: "},
      // An index above 127 is skipped before its value is looked at.
      {"[Tuning]\nnote 128=junk\nnote 1=x\n", "bad cents for note 1: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(tun_error_of(c.text), c.error) << c.text;
}

TEST(ParseTun, ExactTuningWinsAndMissingKeysStayEqualTempered) {
  // Exact values override an earlier [Tuning] key by key; a later [Tuning] section is ignored.
  Result<TuningMap> r = parse_tun(
      "[Tuning]\nnote 0=50\nnote 1=150\n[Exact Tuning]\nnote 1=125.5\n[Tuning]\nnote 0=999\nnote 2=999\n",
      "f");
  ASSERT_TRUE(r) << r.error();
  // Key 0 has no exact value, so it keeps the 50 cents of the first section and not the 999 of the
  // later one.
  EXPECT_DOUBLE_EQ(r->table[0], kTunReferenceHz * std::pow(2.0, 50.0 / 1200.0));
  EXPECT_DOUBLE_EQ(r->table[1], kTunReferenceHz * std::pow(2.0, 125.5 / 1200.0));
  // Key 2 appears only in the ignored section and so falls back to 2 * 100 cents.
  EXPECT_DOUBLE_EQ(r->table[2], kTunReferenceHz * std::pow(2.0, 200.0 / 1200.0));

  // Key 69 at 6900 cents is just what the default would give, so the whole table must be equal
  // temperament at 440 Hz; that puts the reference at 440 / 2^(69/12), about 8.1758 Hz.
  Result<TuningMap> a440 = parse_tun("[Exact Tuning]\nnote 69=6900\n", "f");
  ASSERT_TRUE(a440);
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k)
    EXPECT_NEAR(a440->table[k], tet440(k), tet440(k) * 1e-12) << k;
}

// The base can come after the notes, so cents cannot be turned into frequencies until the whole
// text has been read.
TEST(ParseTun, BaseFrequencyAppliesToEveryKey) {
  // A base read in [Exact Tuning] applies to the cents of the earlier [Tuning] section too.
  Result<TuningMap> r = parse_tun("[Tuning]\nnote 0=0\nnote 12=1200\n[Exact Tuning]\nbasefreq=100\n", "f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_DOUBLE_EQ(r->table[0], 100.0);
  EXPECT_DOUBLE_EQ(r->table[12], 200.0);
  // Key 24 is not in the text; its default of 2400 cents is counted from the new base, 100 * 2^2 =
  // 400.
  EXPECT_DOUBLE_EQ(r->table[24], 400.0);

  // Values that parse are used as they are, even when they give no usable frequency.
  Result<TuningMap> zero = parse_tun("[Tuning]\nbasefreq=0\nnote 0=0\n", "f");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->table[0], 0.0);
}

TEST(ParseTun, SectionsKeysAndNamesAreReadLeniently) {
  Result<TuningMap> r = parse_tun(
      "; comment\r\n"
      "[  EXACT TUNING  ]\r\n"
      "  NOTE 60   =   6000.5  \r\n"
      "line without equals sign\r\n"
      "[Info] ; not a header, so still in exact tuning\r\n"
      "note 61=6100.25\r\n"
      "[INFO]\r\n"
      "Name= \"\"A \"quoted\" name\"\"\r\n"
      "note 62=1\r\n",
      "fallback");
  ASSERT_TRUE(r) << r.error();
  // The outer quotes go, even when doubled, and the quotes inside the name stay.
  EXPECT_EQ(r->name, "A \"quoted\" name");
  EXPECT_DOUBLE_EQ(r->table[60], kTunReferenceHz * std::pow(2.0, 6000.5 / 1200.0));
  EXPECT_DOUBLE_EQ(r->table[61], kTunReferenceHz * std::pow(2.0, 6100.25 / 1200.0));
  // The real [INFO] header has ended the pitch section by then, so "note 62=1" is passed over and
  // the key gets its default 6200 cents.
  EXPECT_DOUBLE_EQ(r->table[62], kTunReferenceHz * std::pow(2.0, 6200.0 / 1200.0));

  Result<TuningMap> unnamed = parse_tun("[Tuning]\nnote 0=0\n", "from file");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "from file");
}

// Key 1 shows both precisions: 432 Hz is about 6868.233 cents above the reference, so it is 6868
// in the first section. Keys 2 to 4 are zero, negative and NaN, which have no logarithm to write.
TEST(WriteTun, WritesTheExactText) {
  KeyTable table{};
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) table[k] = tet440(k);
  table[0] = kTunReferenceHz;
  table[1] = 432.0;
  table[2] = 0.0;
  table[3] = -5.0;
  table[4] = std::numeric_limits<double>::quiet_NaN();
  const std::string text = write_tun("Say \"hi\"", table);

  // Ends at the opening quote of FormatSpecs, and the next search starts at its closing quote, so
  // the text between them is left unchecked.
  const std::string head =
      "; AnaMark tuning map\n; Written by Quillora V2 (Orvendel)\n;\n[Scale Begin]\nFormat= \"AnaMark-TUN\"\n"
      "FormatVersion= 200\nFormatSpecs= \"";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::size_t info = text.find("\"\n\n[Info]\nName= \"Say 'hi'\"\n\n[Tuning]\nnote 0=0\nnote 1=6868\n");
  // Double quotes inside the name become single ones, since the value itself stands between double
  // quotes.
  ASSERT_NE(info, std::string::npos);
  // 1e-9 Hz stands in for keys without a usable frequency.
  const std::string floor_cents = std::to_string(std::lround(1200.0 * std::log2(1e-9 / kTunReferenceHz)));
  EXPECT_NE(
      text.find("\nnote 2=" + floor_cents + "\nnote 3=" + floor_cents + "\nnote 4=" + floor_cents + "\n"),
      std::string::npos);
  EXPECT_NE(text.find("\nnote 69=6900\n"), std::string::npos);
  EXPECT_NE(text.find("\nnote 127=12700\n\n[Exact Tuning]\nnote 0=0.000000\nnote 1=6868.233"),
            std::string::npos);
  EXPECT_NE(text.find("\nnote 69=6900.000000\n"), std::string::npos);
  const std::string tail = "\nnote 127=12700.000000\n\n[Scale End]\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // Both sections must list all keys, including those without a usable frequency: 2 * 128 = 256
  // lines. rfind with position 0 tests only the start of a line.
  std::size_t lines = 0;
  tuning::LineReader reader(text);
  while (const std::optional<std::string_view> line = reader.next()) lines += line->rfind("note ", 0) == 0;
  EXPECT_EQ(lines, 2 * KEY_TABLE_SIZE);
}

// -2.7 has to become -3 in the whole-cents section; truncation toward zero would give -2.
TEST(WriteTun, KeysBelowTheReferenceGiveNegativeCents) {
  KeyTable table{};
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) table[k] = tet440(k);
  table[0] = kTunReferenceHz / 2.0;
  table[1] = kTunReferenceHz * std::pow(2.0, -2.7 / 1200.0);
  const std::string text = write_tun("low", table);
  EXPECT_NE(text.find("\nnote 0=-1200\nnote 1=-3\n"), std::string::npos);
  EXPECT_NE(text.find("\nnote 0=-1200.000000\nnote 1=-2.700000\n"), std::string::npos);
}

// The steps are uneven and off whole cents, so the comparison holds only if the parser prefers the
// exact section. Six decimals are off by at most 0.0000005 cents, which is within the tolerance.
TEST(WriteTun, ReadsBackToTheSameTable) {
  KeyTable table{};
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    table[k] = 30.0 * std::pow(1.0313, static_cast<double>(k)) + 0.001 * static_cast<double>(k * k);
  }
  Result<TuningMap> back = parse_tun(write_tun("Irregular", table), "f");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, "Irregular");
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    EXPECT_NEAR(1200.0 * std::log2(back->table[k] / table[k]), 0.0, 1e-6) << k;
  }
}

// Asks only for text that parses and a key that comes back huge, not for infinity itself.
TEST(WriteTun, InfiniteKeysStillReadBack) {
  KeyTable table = {};
  table.fill(std::numeric_limits<double>::infinity());
  Result<TuningMap> back = parse_tun(write_tun("inf", table), "f");
  ASSERT_TRUE(back) << back.error();
  EXPECT_GT(back->table[0], 1e300);
}

TEST(LoadTunFile, ReadsTheFileWithItsStemAsFallbackName) {
  testing::TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(dir / "house.tun") << "[Exact Tuning]\nnote 69=6868.23\n";
  Result<TuningMap> r = load_tun_file(dir / "house.tun");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "house");
  // 6868.23 is about 0.003 cents below 432 Hz, an error of less than 0.001 Hz.
  EXPECT_NEAR(r->table[69], 432.0, 1e-3);

  std::ofstream(dir / "bad.tun", std::ios::binary) << "[Tuning]\nnote 1=\xC0\xAF\n";
  Result<TuningMap> bad = load_tun_file(dir / "bad.tun");
  ASSERT_FALSE(bad);
  // Not UTF-8: read as Latin-1, so the value is what fails.
  EXPECT_EQ(bad.error(), "bad cents for note 1: \u00c0\u00af");

  Result<TuningMap> missing = load_tun_file(dir / "none.tun");
  ASSERT_FALSE(missing);
  // The system's own text for the failure, without the path.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace qlr
