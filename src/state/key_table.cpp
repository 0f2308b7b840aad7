/*
 * Builds the 128-key frequency table, either from the default tuning formula or from a partial
 * list whose tail is extrapolated key by key.
 */
#include "state/key_table.hpp"

#include <cmath>

namespace qlr {

namespace {
// Keys 0 and 1 of the default table, the start of a table completed from fewer than two entries.
constexpr double DEFAULT_KEY0_HZ = 8.027148026268367;
constexpr double DEFAULT_KEY1_HZ = 8.504467086790392;
constexpr double SEMITONE = 1.0594630943592953;  // 2^(1/12)
constexpr double MIN_STEP_RATIO = 1e-9;
}  // namespace

KeyTable key_table_default() {
  KeyTable table{};
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    table[k] = DEFAULT_BASE_FREQ * std::exp2((static_cast<double>(k) - DEFAULT_BASE_NOTE) / 12.0);
  }
  return table;
}

KeyTable key_table_complete(std::span<const double> values) {
  const std::size_t count = values.size();
  KeyTable table{};
  table[0] = count >= 1 ? values[0] : DEFAULT_KEY0_HZ;
  table[1] = count >= 2 ? values[1] : DEFAULT_KEY1_HZ;
  for (std::size_t k = 2; k < KEY_TABLE_SIZE; ++k) {
    if (k < count) {
      table[k] = values[k];
      continue;
    }
    // Computed keys feed the next ones, so the last interval repeats: from {100, 150}, key 2 is
    // 225 and key 3 is 337.5.
    table[k] = key_table_continue(table[k - 2], table[k - 1]);
  }
  return table;
}

double key_table_continue(double before, double last) noexcept {
  double ratio = SEMITONE;
  if (before > 0.0 && last > 0.0) {
    ratio = last / before;
    if (ratio < MIN_STEP_RATIO) ratio = MIN_STEP_RATIO;
  }
  // With `before` 0 and `last` 100 this gives about 105.95; a `last` of 0 gives 0, and so does
  // every key continued after it.
  return last * ratio;
}

}  // namespace qlr
