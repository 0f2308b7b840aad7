#pragma once
// The deterministic generator of the seeded sand: ChaCha with 12 rounds, its 256-bit key expanded
// from a 64-bit seed by eight PCG32 steps, a 64-bit block counter from 0 and stream 0. The output is
// the keystream as 32-bit words, block after block.

#include <array>
#include <cstdint>

namespace qlr::visual {

/// The ChaCha block function: `rounds` rounds (a multiple of 2) over the 16-word input state, with
/// the input added back.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) noexcept;

/// The eight key words a 64-bit seed expands to: each the output of one PCG32 (XSH RR) step.
std::array<std::uint32_t, 8> pcg32_key_words(std::uint64_t seed) noexcept;

class ChaCha12Rng {
 public:
  explicit ChaCha12Rng(std::uint64_t seed) noexcept;
  /// The next 32-bit word of the keystream.
  std::uint32_t next_u32() noexcept;

 private:
  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint32_t, 16> block_{};
  unsigned used_ = 16;
};

}  // namespace qlr::visual
