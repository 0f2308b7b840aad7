/*
 * Reads one process-wide atomic flag; relaxed order suffices for a lone preference.
 */
#include "common/length_units.hpp"
#include "params/value_texts.hpp"

namespace qlr {

bool length_units_imperial() noexcept { return units_imperial_flag.load(std::memory_order_relaxed); }

}  // namespace qlr
