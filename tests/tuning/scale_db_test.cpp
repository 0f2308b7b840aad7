/*
 * Checks the built-in scale list from three sides: rows turn into key tables and labels, searches
 * return row indexes, and a finished table can be traced back to the scale that made it. Rows are
 * addressed by position, so the expected numbers here depend on the order of the database. A key
 * table is built from a row, a root key and a root frequency, and the tests then compare single
 * keys or pass the table to identify_builtin_table.
 */
#include "tuning/scale_db.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "state/key_table.hpp"
#include "tuning/key_tables.hpp"

namespace qlr {
namespace {

using Rows = std::vector<std::size_t>;

const ScaleEntry& row(std::size_t i) { return scale_database().at(i); }

TEST(ScaleDatabase, EveryEntryAndBuiltinScaleParses) {
  ASSERT_EQ(scale_database().size(), kScaleDatabaseSize);
  for (const BuiltinScale& b : builtin_scala_texts()) {
    Result<Scale> scale = parse_scl(b.scala, b.name);
    ASSERT_TRUE(scale) << b.name << ": " << scale.error();
    // The name must equal the raw first line. A built-in text therefore cannot start with a
    // comment, a blank line or padding, which parse_scl would skip, replace or trim.
    EXPECT_EQ(scale->name, b.scala.substr(0, b.scala.find('\n')));
    EXPECT_FALSE(b.description.empty()) << b.name;
  }
  for (std::size_t i = 0; i < kScaleDatabaseSize; ++i) {
    const ScaleEntry& e = row(i);
    EXPECT_TRUE(tuning_to_key_table(e, 69, 432.0).has_value()) << i;
    EXPECT_FALSE(tuning_degree_labels(e).empty()) << i;
    EXPECT_FALSE(e.subtitle.empty()) << i;
    EXPECT_FALSE(e.description.empty()) << i;
    EXPECT_LE(e.category, 2) << i;
  }
  EXPECT_EQ(builtin_scala_texts()[11].name, "Bohlen\u2013Pierce (equal)");
  EXPECT_EQ(row(12).name, "Harmonics 8\u201316");
}

TEST(ScaleDatabase, SearchFindsTheListedRows) {
  struct Case {
    const char* query;
    std::optional<std::string_view> sector;
    std::optional<std::uint8_t> category;
    Rows want;
  };
  Rows all;
  for (std::size_t i = 0; i < kScaleDatabaseSize; ++i) all.push_back(i);
  // Row order counts in the comparison. A blank query or a nullopt filter excludes nothing. Query
  // text matches in either letter case, but the sector must match exactly: "World" finds no row.
  // As a query, "world" also finds row 11, which the sector filter leaves out.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, all},
      {"  \t ", std::nullopt, std::nullopt, all},
      {"  Fifths ", std::nullopt, std::nullopt, {1, 2, 29}},
      {"hz", std::nullopt, std::nullopt, {16, 17, 18, 23, 25, 26, 27, 28}},
      {"world", std::nullopt, std::nullopt, {6, 8, 9, 10, 11}},
      {"", "world", std::nullopt, {6, 8, 9, 10}},
      {"", "World", std::nullopt, {}},
      {"gamelan", "world", std::nullopt, {9, 10}},
      {"", std::nullopt, std::uint8_t{0}, {28}},
      {"edo", "mathematical", std::uint8_t{2}, {0, 5, 6, 7}},
      {"\u0394 8", std::nullopt, std::nullopt, {26}},  // upper-case Greek delta in a tag
      {"\u03B4 8", std::nullopt, std::nullopt, {26}},  // and its lower case
      {"nothing like this", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search_scale_database(c.query, c.sector, c.category), c.want) << c.query;
}

TEST(ScaleDatabase, FrequencyListsRepeatByOctavesAndClamp) {
  // Listed frequencies are absolute, so the root of 999.0 has no effect. This list repeats after
  // one key: 136.1 at key 60, 272.2 at 61, and the ends of the keyboard hit the limits.
  const KeyTable om = *tuning_to_key_table(row(18), 60, 999.0);
  EXPECT_DOUBLE_EQ(om[60], 136.1);
  EXPECT_DOUBLE_EQ(om[61], 272.2);
  EXPECT_DOUBLE_EQ(om[59], 68.05);
  EXPECT_EQ(om[127], kMaxListHz);
  EXPECT_EQ(om[0], kMinListHz);

  // Seven entries fill keys 60 to 66 in list order, not sorted by pitch; key 67 doubles the first,
  // and key 59 halves the last.
  const KeyTable chakra = *tuning_to_key_table(row(19), 60, 432.0);
  EXPECT_DOUBLE_EQ(chakra[60], 194.18);
  EXPECT_DOUBLE_EQ(chakra[62], 126.22);
  EXPECT_DOUBLE_EQ(chakra[67], 388.36);
  EXPECT_DOUBLE_EQ(chakra[59], 172.06 / 2);

  // An empty list acts as the single entry 432 Hz, whatever root frequency is passed.
  const ScaleEntry empty{TuningSource{TuningSource::Frequencies{}}, "empty", {}, {}, "", "", 2};
  const KeyTable house_drone = *tuning_to_key_table(empty, 69, 1.0);
  EXPECT_EQ(house_drone[69], 432.0);
  EXPECT_EQ(house_drone[70], 864.0);
}

TEST(ScaleDatabase, ScaleSourcesLayOutFromTheRoot) {
  EXPECT_EQ(*tuning_to_key_table(row(29), 62, 300.0), *tuning_to_key_table(row(1), 62, 300.0));
  const KeyTable house = *tuning_to_key_table(row(0), 69, 432.0);
  const KeyTable want = key_table_default();
  // The tolerance is relative, so low and high keys are held to the same precision.
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) EXPECT_NEAR(house[k], want[k], want[k] * 1e-12) << k;

  const KeyTable sub = *tuning_to_key_table(row(14), 60, 200.0);
  EXPECT_DOUBLE_EQ(sub[61], 200.0 * 16 / 15);
  EXPECT_DOUBLE_EQ(sub[68], 400.0);

  // Both sources fail: the first index names no built-in scale, and the second text announces two
  // degrees but holds one. Labels report this as an empty list.
  const ScaleEntry bad_index{TuningSource{TuningSource::Builtin{13}}, "x", {}, {}, "", "", 2};
  const ScaleEntry bad_text{TuningSource{TuningSource::ScalaText{"x\n2\n2/1\n"}}, "x", {}, {}, "", "", 2};
  EXPECT_FALSE(tuning_to_key_table(bad_index, 69, 432.0));
  EXPECT_FALSE(tuning_to_key_table(bad_text, 69, 432.0));
  EXPECT_TRUE(tuning_degree_labels(bad_index).empty());
  EXPECT_TRUE(tuning_degree_labels(bad_text).empty());
}

TEST(ScaleDatabase, DegreeLabels) {
  const std::vector<std::string> tet = tuning_degree_labels(row(0));
  ASSERT_EQ(tet.size(), 12u);
  EXPECT_EQ(tet.front(), "100.0\u00A2");
  EXPECT_EQ(tet.back(), "1200.0\u00A2");
  // Labels start at the first degree above the root, so index 6 is the seventh degree, the fifth
  // of 701.955 cents.
  EXPECT_EQ(tuning_degree_labels(row(1))[6], "702.0\u00A2");
  EXPECT_EQ(tuning_degree_labels(row(16)), (std::vector<std::string>{"136.10 Hz", "172.06 Hz", "194.18 Hz"}));

  const std::vector<ScaleDegree> degrees{ScaleDegree::ratio_of(3, 2), ScaleDegree::cents_of(0.5),
                                         ScaleDegree::cents_of(1.5), ScaleDegree::cents_of(-2.5)};
  // Halves round to the even number: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2. The second
  // argument only caps the row count.
  EXPECT_EQ(degrees_to_cents_rows(degrees, 2), (std::vector<std::string>{"702", "0"}));
  EXPECT_EQ(degrees_to_cents_rows(degrees, 99), (std::vector<std::string>{"702", "0", "2", "-2"}));
  EXPECT_TRUE(degrees_to_cents_rows({}, 5).empty());
}

TEST(ScaleDatabase, IdentifiesBuiltinTables) {
  const KeyTable house = key_table_default();
  // The house table is found even when the given root does not fit it: its key 60 is about 256.87
  // Hz, not 256. Key 69 at 432 Hz is accepted besides the root passed in.
  for (const auto& [key, hz] : {std::pair{std::uint8_t{69}, 432.0}, std::pair{std::uint8_t{60}, 256.0},
                                std::pair{std::uint8_t{0}, 10.0}}) {
    EXPECT_EQ(identify_builtin_table(house, key, hz), "12-TET") << int{key};
  }

  const KeyTable pythagorean = *tuning_to_key_table(row(1), 60, 256.0);
  EXPECT_EQ(identify_builtin_table(pythagorean, 60, 256.0), "Pythagorean 12");
  EXPECT_EQ(identify_builtin_table(pythagorean, 62, 256.0), std::nullopt);
  const KeyTable pythagorean_house = *tuning_to_key_table(row(1), 69, 432.0);
  EXPECT_EQ(identify_builtin_table(pythagorean_house, 62, 256.0), "Pythagorean 12");

  KeyTable off = house;
  off[40] *= 1.001;
  EXPECT_EQ(identify_builtin_table(off, 69, 432.0), std::nullopt);
  // NaN makes every ordered comparison false, so a test for "difference too large" alone would let
  // this table match.
  off[40] = std::nan("");
  EXPECT_EQ(identify_builtin_table(off, 69, 432.0), std::nullopt);
}

}  // namespace
}  // namespace qlr
