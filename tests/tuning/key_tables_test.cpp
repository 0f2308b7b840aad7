/*
 * Checks how a scale becomes a table of 128 key frequencies and how such a table is classified as
 * invalid, flat, periodic or aperiodic. Scales come from fixture files or are built in place, are
 * laid out from a root key and frequency, and are compared with tables computed here by separate
 * arithmetic. Several of the resulting tables then go to the analysis, so a layout fault can also
 * show up as a wrong shape. Written scales and maps are read back and compared in cents.
 */
#include "tuning/key_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>

#include "tuning/anamark.hpp"
#include "tuning/scala.hpp"

namespace qlr {
namespace {

using Cents = ScaleDegree::Cents;
using Ratio = ScaleDegree::Ratio;

}  // namespace

// GoogleTest finds this by argument-dependent lookup in the namespace of KeyTableShape. It would
// not be found inside the unnamed namespace, which is why that namespace is closed before it and
// opened again after it.
void PrintTo(const KeyTableShape& shape, std::ostream* os) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The conversion to int makes a key print as a number; an eight-bit integer would go to
        // the stream as a character.
        if constexpr (std::is_same_v<V, KeyTableShape::Invalid>) *os << "Invalid(" << int{v.key} << ")";
        if constexpr (std::is_same_v<V, KeyTableShape::Flat>) *os << "Flat";
        if constexpr (std::is_same_v<V, KeyTableShape::Aperiodic>) *os << "Aperiodic(" << int{v.root} << ")";
        if constexpr (std::is_same_v<V, KeyTableShape::Periodic>) *os << "Periodic(" << v.period << ")";
      },
      shape.value);
}

namespace {

// Key k gets root_hz * 2^((k - root_key) / steps_per_octave): with 440, 69 and 12, key 57 is 220
// Hz. The step count is a double so that tables whose octave falls between keys can be built too.
KeyTable equal_division(double root_hz, std::uint8_t root_key, double steps_per_octave) {
  KeyTable t{};
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    // k becomes a double before the subtraction, so keys below the root give a negative exponent
    // instead of an unsigned wrap.
    t[k] = root_hz * std::pow(2.0, (static_cast<double>(k) - root_key) / steps_per_octave);
  }
  return t;
}

// The tolerance is a fraction of the wanted value, so low and high keys are held to the same pitch
// accuracy; the wanted values have to be positive.
void expect_relative(const KeyTable& got, const KeyTable& want, double tolerance) {
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    EXPECT_NEAR(got[k], want[k], want[k] * tolerance) << "key " << k;
  }
}

// Uses EXPECT because ASSERT works only in functions that return void. After a failed load the
// caller gets an empty scale and goes on.
Scale load_fixture(const char* name) {
  Result<Scale> scale = load_scl_file(std::string(QLR_TUNING_FIXTURES) + "/" + name);
  EXPECT_TRUE(scale) << name << ": " << scale.error();
  return scale ? std::move(scale).value() : Scale{};
}

TEST(ScaleFiles, LayOutToTheExpectedTables) {
  const Scale tet = load_fixture("12-tet.scl");
  EXPECT_EQ(tet.name, "Twelve-tone equal temperament");
  const KeyTable tet_table = scale_to_key_table(tet, 69, 440.0);
  expect_relative(tet_table, equal_division(440.0, 69, 12.0), 1e-9);
  EXPECT_EQ(analyse_key_table(tet_table), (KeyTableShape{KeyTableShape::Periodic{12}}));

  // Just intonation from C4 = 261.63 Hz: ratios exactly, octaves by 2.
  const Scale just = load_fixture("just-5-limit.scl");
  EXPECT_EQ(just.name, "5-limit just intonation, major");
  const double ratios[12] = {1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                             45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
  KeyTable just_want{};
  for (int k = 0; k < 128; ++k) {
    const int s = k - 60;
    // Integer division truncates toward zero, so 11 is taken off first to round down below the
    // root. For key 59, s = -1 gives octave -1 and step 11, that is 15/8 of the octave below.
    const int octave = (s >= 0 ? s : s - 11) / 12;
    just_want[k] = 261.63 * ratios[s - octave * 12] * std::pow(2.0, octave);
  }
  const KeyTable just_table = scale_to_key_table(just, 60, 261.63);
  expect_relative(just_table, just_want, 1e-9);
  EXPECT_EQ(analyse_key_table(just_table), (KeyTableShape{KeyTableShape::Periodic{12}}));

  // Equal divisions written with five decimals: compare with the degrees as written.
  for (const auto& [file, n, root_key, root_hz] : {std::tuple{"31-edo.scl", 31, std::uint8_t{69}, 432.0},
                                                   std::tuple{"19-edo.scl", 19, std::uint8_t{50}, 146.83}}) {
    const Scale edo = load_fixture(file);
    ASSERT_EQ(edo.degrees.size(), static_cast<std::size_t>(n)) << file;
    KeyTable want{};
    for (int k = 0; k < 128; ++k) {
      const int s = k - root_key;
      const int octave = (s >= 0 ? s : s - (n - 1)) / n;
      const int step = s - octave * n;
      // Rounds as the file does: one step of 31 is 1200 / 31 = 38.70968 cents. Comparing with the
      // unrounded step would exceed the 1e-9 tolerance. Step 0 is the root itself, which the scale
      // does not list.
      const double cents = step == 0 ? 0.0 : std::round(1200.0 * step / n * 1e5) / 1e5;
      want[k] = root_hz * std::pow(2.0, octave + cents / 1200.0);
    }
    const KeyTable table = scale_to_key_table(edo, root_key, root_hz);
    expect_relative(table, want, 1e-9);
    // Exact equality on purpose: the root key must carry the given frequency without any rounding.
    EXPECT_EQ(table[root_key], root_hz) << file;
    EXPECT_EQ(analyse_key_table(table),
              (KeyTableShape{KeyTableShape::Periodic{static_cast<std::uint32_t>(n)}}))
        << file;
  }
  EXPECT_EQ(load_fixture("19-edo.scl").name, "19-edo");
}

// The .scl text holds degrees and has to be laid out again with the same root, while the .tun text
// holds the finished table.
TEST(ScaleFiles, WrittenScaleAndMapReadBackToTheSameTable) {
  const Scale just = load_fixture("just-5-limit.scl");
  const KeyTable table = scale_to_key_table(just, 60, 261.63);

  Result<Scale> scl = parse_scl(write_scl(just), "f");
  ASSERT_TRUE(scl) << scl.error();
  const KeyTable from_scl = scale_to_key_table(*scl, 60, 261.63);
  Result<TuningMap> tun = parse_tun(write_tun(just.name, table), "f");
  ASSERT_TRUE(tun) << tun.error();
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    EXPECT_NEAR(1200.0 * std::log2(from_scl[k] / table[k]), 0.0, 1e-6) << k;
    EXPECT_NEAR(1200.0 * std::log2(tun->table[k] / table[k]), 0.0, 1e-6) << k;
  }
}

// With 3/1 as its only degree the period is a single key, so the frequency triples at each key up
// and falls to a third at each key down.
TEST(ScaleToKeyTable, LaysTheScaleFromTheRoot) {
  const KeyTable tritave = scale_to_key_table(Scale{"t", "", {Ratio{3, 1}}}, 60, 100.0);
  EXPECT_DOUBLE_EQ(tritave[60], 100.0);
  EXPECT_DOUBLE_EQ(tritave[61], 300.0);
  EXPECT_DOUBLE_EQ(tritave[59], 100.0 / 3.0);

  // The last degree is the period, with a zero denominator counting as 1.
  const KeyTable zero_den = scale_to_key_table(Scale{"z", "", {Cents{100.0}, Ratio{3, 0}}}, 10, 50.0);
  // Two degrees make a period of two keys, so key 12 is one period above root 10, 50 * 3 = 150,
  // and key 8 one period below it.
  EXPECT_DOUBLE_EQ(zero_den[12], 150.0);
  EXPECT_DOUBLE_EQ(zero_den[8], 50.0 / 3.0);

  // No degrees: one key per octave.
  const KeyTable octaves = scale_to_key_table(Scale{}, 0, 1.0);
  EXPECT_EQ(octaves[0], 1.0);
  // Ten keys up are ten octaves: 2^10 = 1024.
  EXPECT_EQ(octaves[10], 1024.0);

  // A zero numerator and negative cents pass through unclamped.
  const KeyTable odd = scale_to_key_table(Scale{"o", "", {Ratio{0, 1}, Cents{-1200.0}}}, 0, 100.0);
  EXPECT_EQ(odd[1], 0.0);
  // The period is -1200 cents, so one period up halves the frequency. The analysis then names key
  // 1, whose zero ratio gave 0 Hz.
  EXPECT_DOUBLE_EQ(odd[2], 50.0);
  EXPECT_EQ(analyse_key_table(odd), (KeyTableShape{KeyTableShape::Invalid{1}}));
}

TEST(AnalyseKeyTable, ClassifiesTables) {
  const KeyTable house = equal_division(432.0, 69, 12.0);
  // Takes the table by value, so rows can alter a key, or nest two changes, without touching
  // house.
  const auto with = [](KeyTable t, std::size_t key, double hz) {
    t[key] = hz;
    return t;
  };
  KeyTable flat{};
  flat.fill(440.0);
  // One key is off by 0.00009 of its value and the table still counts as flat.
  KeyTable nearly_flat = flat;
  nearly_flat[100] = 440.0 * (1.0 + 0.9e-4);
  // The smallest positive double is a valid frequency. A tolerance obtained by scaling it down
  // would round to zero, so equal keys must pass without any margin.
  KeyTable tiny{};
  tiny.fill(std::numeric_limits<double>::denorm_min());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  // Thirteen equal steps over 3/1: about eight steps span an octave, and it repeats there.
  const KeyTable bp = equal_division(100.0, 60, 13.0 / std::log2(3.0));
  KeyTable jagged{};
  // Neighbours go up by 37 Hz or down by 64 Hz, between 100 and 200 Hz, so the table has no steady
  // step.
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) jagged[k] = 100.0 + static_cast<double>((k * 37) % 101);

  struct Case {
    const char* what;
    KeyTable table;
    KeyTableShape want;
  };
  // In an equal division each candidate period repeats, and the rows expect the count nearest an
  // octave: 13 / log2(3) = 8.2 keys give 8, 12 / 7 = 1.71 give 2, and 0.67 still gives 1. 72 is
  // held to the limit of 64. When several keys are invalid, the lowest is named.
  const Case cases[] = {
      {"house 12-TET", house, {KeyTableShape::Periodic{12}}},
      {"19-EDO", equal_division(432.0, 69, 19.0), {KeyTableShape::Periodic{19}}},
      {"72-EDO capped", equal_division(432.0, 69, 72.0), {KeyTableShape::Periodic{64}}},
      {"13 steps over 3/1", bp, {KeyTableShape::Periodic{8}}},
      {"fifths per key", equal_division(100.0, 0, 12.0 / 7.0), {KeyTableShape::Periodic{2}}},
      {"1.5 octaves per key", equal_division(1.0, 0, 1.0 / 1.5), {KeyTableShape::Periodic{1}}},
      {"flat", flat, {KeyTableShape::Flat{}}},
      {"nearly flat", nearly_flat, {KeyTableShape::Flat{}}},
      {"flat subnormal", tiny, {KeyTableShape::Flat{}}},
      {"zero key 5 and key 90", with(with(house, 5, 0.0), 90, 0.0), {KeyTableShape::Invalid{5}}},
      {"negative", with(house, 0, -1.0), {KeyTableShape::Invalid{0}}},
      {"nan", with(house, 127, nan), {KeyTableShape::Invalid{127}}},
      {"infinite", with(house, 64, inf), {KeyTableShape::Invalid{64}}},
      {"key 64 raised", with(house, 64, house[64] * 1.01), {KeyTableShape::Aperiodic{0}}},
      {"key 0 raised", with(house, 0, house[0] * 1.01), {KeyTableShape::Aperiodic{0}}},
      {"key 127 raised", with(house, 127, house[127] * 1.01), {KeyTableShape::Aperiodic{127}}},
      // Period 58 is the first to break only once (from key 12 to key 70), so key 12 is the root.
      {"key 70 raised", with(house, 70, house[70] * 1.01), {KeyTableShape::Aperiodic{12}}},
      {"jagged", jagged, {KeyTableShape::Aperiodic{0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(analyse_key_table(c.table), c.want) << c.what;
}

// A candidate holds either the ratio of one period or the keys at which it breaks. repeats() has
// to be asserted first, because std::get on the other alternative throws.
TEST(AnalyseKeyTable, PeriodicCandidateReportsRatioOrBreaks) {
  KeyTable house = equal_division(432.0, 69, 12.0);
  const PeriodCandidate octave = periodic_candidate(house, 12);
  ASSERT_TRUE(octave.repeats());
  EXPECT_NEAR(std::get<double>(octave.value), 2.0, 1e-12);

  house[30] *= 1.5;
  const PeriodCandidate broken = periodic_candidate(house, 12);
  ASSERT_FALSE(broken.repeats());
  // Breaks are listed by the lower key of the pair. Key 30 belongs to two pairs, 18 with 30 and 30
  // with 42, so one altered key gives two breaks.
  EXPECT_EQ(std::get<std::vector<std::size_t>>(broken.value), (std::vector<std::size_t>{18, 30}));
}

TEST(SetBitsToIndices, ListsTheSetBits) {
  EXPECT_EQ(set_bits_to_indices(0b1010, 0, 4), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(set_bits_to_indices(0xFF, 0, 4), (std::vector<std::size_t>{0, 1, 2, 3}));
  // The last two arguments are a range of indices without its end. The bit number wraps round, so
  // of the indices 6 to 9 it is 8 that comes back to bit 0.
  EXPECT_EQ(set_bits_to_indices(0b0001, 6, 10), (std::vector<std::size_t>{8}));
  EXPECT_TRUE(set_bits_to_indices(0, 0, 8).empty());
}

}  // namespace
}  // namespace qlr
