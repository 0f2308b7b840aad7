#pragma once
// One route of the modulation matrix, the 64-route table and the polarity rule.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qlr {

/// Number of routes in a sound's modulation matrix.
inline constexpr std::size_t MOD_ROUTE_COUNT = 64;

/// Polarity of a route, stored as `pol`; any other value acts as kNative.
enum class ModPolarity : std::uint8_t {
  kNative = 0,  ///< the source as it is
  kMirror = 1,  ///< a unipolar source swings both ways around the base value
  kUni = 2,     ///< a bipolar source pushes one way only (0..1)
};

/// One modulation route. The default route fills every free slot.
struct ModRouting {
  std::uint8_t source = 0;  ///< 0 none, 1-13 the modulation sources
  std::uint16_t dest = 0;   ///< destination id
  float depth = 0.0f;       ///< signed amount
  bool enabled = true;      ///< false bypasses the route, keeping its settings
  std::uint8_t pol = 0;     ///< ModPolarity

  bool operator==(const ModRouting&) const = default;
};

/// The modulation matrix: exactly 64 routes, slot 1 first.
using ModMatrix = std::array<ModRouting, MOD_ROUTE_COUNT>;

/// True when the route contributes: a source, enabled, and a depth other than 0.
constexpr bool mod_routing_is_live(const ModRouting& r) noexcept {
  return r.source != 0 && r.enabled && r.depth != 0.0f;
}

/// LFO 1 to 3 and KEYTRACK (source ids 1, 2, 3 and 9) are bipolar; every other source is unipolar.
constexpr bool mod_source_is_bipolar(std::uint8_t source) noexcept {
  return source == 1 || source == 2 || source == 3 || source == 9;
}

/// The source value as the route's polarity presents it to the depth.
constexpr float mod_polarity_apply(std::uint8_t pol, bool bipolar_source, float v) noexcept {
  if (pol == static_cast<std::uint8_t>(ModPolarity::kMirror) && !bipolar_source) return 2.0f * v - 1.0f;
  if (pol == static_cast<std::uint8_t>(ModPolarity::kUni) && bipolar_source) return (v + 1.0f) / 2.0f;
  return v;
}

/// The polarity button's step: 0, 1, 2 and back to 0.
constexpr std::uint8_t mod_polarity_next(std::uint8_t pol) noexcept {
  return static_cast<std::uint8_t>((pol + 1u) % 3u);
}

/// 64 default routes.
constexpr ModMatrix mod_matrix_default() noexcept { return ModMatrix{}; }

}  // namespace qlr
