#pragma once
// Equal divisions of the octave as scales.

#include <cstdint>

#include "tuning/scala.hpp"

namespace qlr {

/// Fewest steps of an equal division.
inline constexpr std::uint32_t kMinEdoSteps = 2;

/// The scale "<n>-EDO": n − 1 cents degrees of 1200 ÷ n each, then 2/1; n below 2 counts as 2.
/// [thread-safe]
Scale edo_scale(std::uint32_t steps);

}  // namespace qlr
