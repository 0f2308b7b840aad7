/*
 * Covers the helpers that turn a live key table into something that can be shown or exported:
 * repairing unusable keys, choosing where a period starts, measuring degrees from there, and
 * naming sources, keys and equal divisions. The default table serves as known input, with
 * neighbouring keys 100 cents apart. The tests share no state.
 */
#include "tuning/live_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tuning/edo.hpp"
#include "tuning/key_names.hpp"
#include "tuning/scala.hpp"

namespace qlr {
namespace {

TEST(SanitizeKeyTable, RepairsKeysWithoutAUsableFrequency) {
  KeyTable table = key_table_default();
  EXPECT_EQ(sanitize_key_table(table).first_repaired_key, std::nullopt);
  EXPECT_EQ(sanitize_key_table(table).table, table);

  table[9] = std::numeric_limits<double>::infinity();
  table[3] = -1.0;
  table[50] = std::numeric_limits<double>::quiet_NaN();
  table[51] = 0.0;
  table[52] = std::numeric_limits<double>::denorm_min();
  const SanitizedKeyTable repaired = sanitize_key_table(table);
  // The lowest repaired key is reported, not the first one altered above, which was 9.
  EXPECT_EQ(repaired.first_repaired_key, 3);
  for (const std::size_t k : {3, 9, 50, 51}) EXPECT_EQ(repaired.table[k], kRepairedKeyHz) << k;
  // The smallest subnormal is still a positive finite frequency, so it is left alone.
  EXPECT_EQ(repaired.table[52], std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(repaired.table[4], table[4]);
}

TEST(PeriodStartKey, LeavesRoomForOnePeriod) {
  struct Case {
    std::uint8_t root;
    std::uint32_t period;
    std::uint8_t want;
  };
  // The start plus one period must not pass key 127. 115 + 12 = 127 still fits; 116 + 12 does not,
  // so the start drops by a period to 104. A drop below key 0 stops at 0, as for root 10 with
  // period 120.
  const Case cases[] = {{120, 12, 108}, {10, 120, 0},  {69, 12, 69},  {115, 12, 115},
                        {116, 12, 104}, {127, 1, 126}, {127, 127, 0}, {5, 0, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(period_start_key(c.root, c.period), c.want) << int{c.root} << " / " << c.period;
  }
}

TEST(ObservedDegrees, MeasuresFromTheBaseKey) {
  const KeyTable house = key_table_default();
  const std::vector<ScaleDegree> degrees = observed_degrees(house, 108, house[108], 1, 12);
  ASSERT_EQ(degrees.size(), 12u);
  for (std::size_t i = 0; i < degrees.size(); ++i) {
    EXPECT_NEAR(degrees[i].cents(), 100.0 * static_cast<double>(i + 1), 1e-9) << i;
  }
  // Keys beyond 127 are never read.
  EXPECT_EQ(observed_degrees(house, 120, house[120], 1, 12).size(), 7u);
}

TEST(LiveTableDescription, NamesSourcesRootAndMeta) {
  // Bit 0 stands for OSC 1. An absent meta count reads "without meta", which is kept apart from a
  // count of zero.
  EXPECT_EQ(live_table_description(0b1111, 69, 432.0, std::nullopt),
            "from OSC 1+2+3+4 \u00B7 root 69 @ 432.000 Hz \u00B7 without meta");
  EXPECT_EQ(live_table_description(0b0101, 120, 4186.0090451, std::size_t{3}),
            "from OSC 1+3 \u00B7 root 120 @ 4186.009 Hz \u00B7 with 3 meta");
  EXPECT_EQ(live_table_description(0, 0, 8.0, std::size_t{0}),
            "from OSC  \u00B7 root 0 @ 8.000 Hz \u00B7 with 0 meta");
  // Bits 1, 2 and 4 are set and are listed counting from 1. The second argument limits how many
  // bits are looked at, so with 2 only bit 1 is seen.
  EXPECT_EQ(set_bits_to_strings(0b10110, 5), (std::vector<std::string>{"2", "3", "5"}));
  EXPECT_EQ(set_bits_to_strings(0b10110, 2), (std::vector<std::string>{"2"}));
}

// The octave number is key / 12 - 1, so it changes at C.
TEST(KeyLabel, NamesEveryKey) {
  EXPECT_EQ(key_label(0), "C-1");
  EXPECT_EQ(key_label(11), "B-1");
  EXPECT_EQ(key_label(12), "C0");
  EXPECT_EQ(key_label(60), "C4");
  EXPECT_EQ(key_label(61), "C#4");
  EXPECT_EQ(key_label(69), "A4");
  EXPECT_EQ(key_label(127), "G9");
}

TEST(EdoScale, BuildsEqualDivisions) {
  const Scale nineteen = edo_scale(19);
  EXPECT_EQ(nineteen.name, "19-EDO");
  EXPECT_EQ(nineteen.description, "19 equal divisions of the octave");
  const std::string text = write_scl(nineteen);
  // 1200 / 19 = 63.15789. The last degree is written as the ratio 2/1, not as cents.
  EXPECT_NE(text.find("\n19-EDO\n 19\n!\n 63.15789\n"), std::string::npos);
  EXPECT_NE(text.find("\n 1136.84211\n 2/1\n"), std::string::npos);

  EXPECT_EQ(write_scl(edo_scale(2)),
            "! Exported by Quillora V2 (Orvendel)\n!\n2-EDO\n 2\n!\n 600.00000\n 2/1\n");
  // A count of zero is raised to two divisions.
  EXPECT_EQ(edo_scale(0).name, "2-EDO");
  const Scale twelve = edo_scale(12);
  ASSERT_EQ(twelve.degrees.size(), 12u);
  // The root is not stored, so index 10 holds the eleventh step.
  EXPECT_EQ(twelve.degrees[10], ScaleDegree::cents_of(1100.0));
}

}  // namespace
}  // namespace qlr
