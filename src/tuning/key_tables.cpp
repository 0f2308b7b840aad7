#include "tuning/key_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/numeric.hpp"

namespace qlr {
namespace {

constexpr std::size_t kKeys = 128;

bool valid_frequency(double hz) { return std::isfinite(hz) && hz > 0.0; }

// Floor division and its non-negative remainder, also below zero.
struct FloorDiv {
  long long quotient;
  long long remainder;
};
FloorDiv floor_div(long long a, long long b) {
  long long q = a / b;
  long long r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
  return {q, r};
}

// The root of a table that breaks the kept period p at the listed positions: the lowest key with the
// most breaks whose intervals to the key one period above and one period below both break.
std::uint8_t aperiodic_root(std::uint32_t p, const std::vector<std::size_t>& breaks) {
  std::array<unsigned, kKeys> counts{};
  std::array<bool, kKeys> flagged{};
  for (const std::size_t i : breaks) {
    ++counts[i];
    ++counts[i + p];
    flagged[i] = true;
  }
  const unsigned most = *std::max_element(counts.begin(), counts.end());
  for (std::size_t c = 0; c < kKeys; ++c) {
    if (counts[c] != most) continue;
    const bool above = c + p > kKeys - 1 || flagged[c];
    const bool below = c < p || flagged[c - p];
    if (above && below) return static_cast<std::uint8_t>(c);
  }
  const auto first = std::find(counts.begin(), counts.end(), most);
  return static_cast<std::uint8_t>(first - counts.begin());
}

// An equal division (period 1 repeats with ratio r): report the period of keys that spans about an
// octave when the table also repeats there.
KeyTableShape equal_division_shape(const KeyTable& table, double step_ratio) {
  const double x = std::log(step_ratio);
  if (x == 0.0 || std::isnan(x)) return {KeyTableShape::Periodic{1}};
  const double keys_per_octave = std::round(std::log(2.0) / std::fabs(x));
  const std::uint64_t b =
      std::isinf(keys_per_octave)
          ? kMaxAnalysedPeriod
          : std::min<std::uint64_t>(saturating_cast<std::uint64_t>(keys_per_octave), kMaxAnalysedPeriod);
  if (b < 2) return {KeyTableShape::Periodic{1}};
  const auto period = static_cast<std::uint32_t>(b);
  if (periodic_candidate(table, period).repeats()) return {KeyTableShape::Periodic{period}};
  return {KeyTableShape::Periodic{1}};
}

}  // namespace

KeyTable scale_to_key_table(const Scale& scale, std::uint8_t root_key, double root_hz) {
  const std::size_t n = scale.degrees.size();
  const double period = n == 0 ? 2.0 : scale.degrees.back().ratio();
  const auto m = static_cast<long long>(std::max<std::size_t>(n, 1));
  KeyTable table{};
  for (std::size_t k = 0; k < kKeys; ++k) {
    const auto [octave, step] = floor_div(static_cast<long long>(k) - root_key, m);
    const double ratio = step == 0 ? 1.0 : scale.degrees[static_cast<std::size_t>(step - 1)].ratio();
    table[k] = ratio * root_hz * std::pow(period, static_cast<double>(octave));
  }
  return table;
}

PeriodCandidate periodic_candidate(const KeyTable& table, std::uint32_t period) {
  const std::size_t p = std::clamp<std::size_t>(period, 1, kKeys - 1);
  const std::size_t count = kKeys - p;
  std::array<double, kKeys> ratios{};
  for (std::size_t k = 0; k < count; ++k) ratios[k] = table[k + p] / table[k];

  std::array<double, kKeys> sorted = ratios;
  // A total order, so that a NaN from a table nobody validated cannot break the sort.
  std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count),
                   [](double a, double b) {
                     if (std::isnan(a)) return false;
                     return std::isnan(b) || a < b;
                   });
  const double median = sorted[count / 2];

  std::vector<std::size_t> breaks;
  for (std::size_t k = 0; k < count; ++k) {
    if (std::fabs(ratios[k] - median) / median > kTableTolerance) breaks.push_back(k);
  }
  if (breaks.empty()) return {median};
  return {std::move(breaks)};
}

KeyTableShape analyse_key_table(const KeyTable& table) {
  for (std::size_t k = 0; k < kKeys; ++k) {
    if (!valid_frequency(table[k])) return {KeyTableShape::Invalid{static_cast<std::uint8_t>(k)}};
  }
  const bool flat = std::all_of(&table[0], &table[0] + kKeys, [&](double hz) {
    return std::fabs(hz - table[0]) / table[0] <= kTableTolerance;
  });
  if (flat) return {KeyTableShape::Flat{}};

  std::optional<std::pair<std::uint32_t, std::vector<std::size_t>>> kept;
  for (std::uint32_t p = 1; p <= kMaxAnalysedPeriod; ++p) {
    PeriodCandidate candidate = periodic_candidate(table, p);
    if (const double* ratio = std::get_if<double>(&candidate.value)) {
      if (p > 1) return {KeyTableShape::Periodic{p}};
      return equal_division_shape(table, *ratio);
    }
    auto& breaks = std::get<std::vector<std::size_t>>(candidate.value);
    if (!kept || breaks.size() < kept->second.size()) kept.emplace(p, std::move(breaks));
  }
  // Period 1 always produced a result above, so a candidate is kept here.
  return {KeyTableShape::Aperiodic{aperiodic_root(kept->first, kept->second)}};
}

std::vector<std::size_t> set_bits_to_indices(std::uint8_t mask, std::size_t first, std::size_t end) {
  std::vector<std::size_t> indices;
  for (std::size_t i = first; i < end; ++i) {
    if ((mask >> (i % 8)) & 1u) indices.push_back(i);
  }
  return indices;
}

}  // namespace qlr
