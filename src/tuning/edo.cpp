/*
 * Builds an equal division of the octave, from which the key table code can lay out a keyboard.
 */
#include "tuning/edo.hpp"

#include <algorithm>
#include <string>

namespace qlr {

Scale edo_scale(std::uint32_t steps) {
  const std::uint32_t n = std::max(steps, kMinEdoSteps);
  Scale scale;
  scale.name = std::to_string(n) + "-EDO";
  scale.description = std::to_string(n) + " equal divisions of the octave";
  scale.degrees.reserve(n);
  const double step_cents = 1200.0 / static_cast<double>(n);
  for (std::uint32_t k = 1; k < n; ++k) scale.degrees.push_back(ScaleDegree::cents_of(step_cents * k));
  // The period is stored as an exact ratio, free of rounding in step_cents.
  scale.degrees.push_back(ScaleDegree::ratio_of(2, 1));
  return scale;
}

}  // namespace qlr
