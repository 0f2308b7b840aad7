#include "files/prefs.hpp"
#include "params/value_texts.hpp"

namespace qlr {

bool length_units_imperial() noexcept { return files::units_imperial_flag.load(std::memory_order_relaxed); }

}  // namespace qlr
