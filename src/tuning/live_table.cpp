/*
 * Prepares a played table for export. Measuring degrees takes logarithms of table entries, which
 * need the finite positive values that the repair step supplies, and the start key tells where one
 * whole period can be measured without passing key 127.
 */
#include "tuning/live_table.hpp"

#include <algorithm>
#include <cmath>

#include "tuning/text.hpp"

namespace qlr {

namespace {
constexpr std::size_t kLastKey = 127;
}  // namespace

SanitizedKeyTable sanitize_key_table(const KeyTable& table) {
  SanitizedKeyTable out{table, std::nullopt};
  for (std::size_t k = 0; k < out.table.size(); ++k) {
    const double hz = out.table[k];
    if (std::isfinite(hz) && hz > 0.0) continue;
    out.table[k] = kRepairedKeyHz;
    // Keeps the lowest repaired key; later bad keys are still replaced.
    if (!out.first_repaired_key) out.first_repaired_key = static_cast<std::uint8_t>(k);
  }
  return out;
}

// Moves the root down by whole periods, so it keeps its place in the scale. Root 120 with period
// 12 becomes 108, because 120 + 12 passes 127.
std::uint8_t period_start_key(std::uint8_t root_key, std::uint32_t period) {
  if (period == 0) return static_cast<std::uint8_t>(std::min<std::size_t>(root_key, kLastKey));
  std::uint32_t s = root_key;
  while (s + period > kLastKey) {
    // Subtracting here would wrap the unsigned value, so key 0 is used.
    if (s < period) return 0;
    s -= period;
  }
  return static_cast<std::uint8_t>(s);
}

std::vector<ScaleDegree> observed_degrees(const KeyTable& table, std::size_t base_key, double reference_hz,
                                          std::size_t first, std::size_t last) {
  std::vector<ScaleDegree> degrees;
  for (std::size_t k = first; k <= last && base_key + k <= kLastKey; ++k) {
    degrees.push_back(ScaleDegree::cents_of(1200.0 * std::log2(table[base_key + k] / reference_hz)));
  }
  return degrees;
}

std::vector<std::string> set_bits_to_strings(std::uint64_t bits, std::size_t n) {
  std::vector<std::string> out;
  // Shifting a 64-bit value by 64 is undefined, hence the cap.
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 64); ++i) {
    if ((bits >> i) & 1u) out.push_back(std::to_string(i + 1));
  }
  return out;
}

std::string live_table_description(std::uint8_t source_oscs, std::uint8_t root_key, double root_hz,
                                   std::optional<std::size_t> meta_count) {
  std::string oscs;
  for (const std::string& number : set_bits_to_strings(source_oscs, 4)) {
    if (!oscs.empty()) oscs += '+';
    oscs += number;
  }
  const std::string meta = meta_count ? "with " + std::to_string(*meta_count) + " meta" : "without meta";
  return "from OSC " + oscs + " \u00B7 root " + std::to_string(root_key) + " @ " +
         tuning::format_fixed(root_hz, 3) + " Hz \u00B7 " + meta;
}

}  // namespace qlr
