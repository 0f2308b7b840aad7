#pragma once
// The engine's deterministic generators. None is seeded from the system, so two engines fed the
// same input produce the same output.

#include <cstdint>

namespace qlr::engine {

/// 64-bit linear congruential step (wrapping).
constexpr std::uint64_t lcg_next(std::uint64_t state) noexcept {
  return state * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
}

/// Advances `state` and returns a draw uniform in [-1, 1): (state >> 33) / 2^30 - 1.
inline float lcg_bipolar(std::uint64_t& state) noexcept {
  state = lcg_next(state);
  return static_cast<float>(static_cast<double>(state >> 33) / 1073741824.0 - 1.0);
}

/// Advances `state` and returns a draw in [0, 1]: (state >> 40) / 16777215.
inline float lcg_unipolar(std::uint64_t& state) noexcept {
  state = lcg_next(state);
  return static_cast<float>(static_cast<double>(state >> 40) / 16777215.0);
}

/// 64-bit xorshift (13, 7, 17).
constexpr std::uint64_t xorshift64(std::uint64_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

/// 32-bit xorshift (13, 17, 5).
constexpr std::uint32_t xorshift32(std::uint32_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

inline constexpr std::uint64_t NOTE_RANDOM_SEED = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t MOD_RANDOM_SEED = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t NOISE_RANDOM_SEED = 0x123456789ABCDEF0ULL;
inline constexpr std::uint64_t VIVA_RANDOM_SEED = 0xB5AD4ECEDA1CE2A9ULL;

}  // namespace qlr::engine
