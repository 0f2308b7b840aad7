/*
 * Expands a seed into a ChaCha key and hands out the keystream one word at a time, computing a new
 * block only when the current one is used up.
 */
#include "visual/core/chacha.hpp"

#include <bit>

namespace qlr::visual {

namespace {

constexpr std::uint32_t SIGMA[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

constexpr void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) noexcept {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) noexcept {
  std::array<std::uint32_t, 16> x = input;
  // Each pass is two rounds, four columns and then four diagonals, so 12 rounds take six passes.
  for (int i = 0; i < rounds; i += 2) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  for (std::size_t i = 0; i < 16; ++i) x[i] += input[i];
  return x;
}

std::array<std::uint32_t, 8> pcg32_key_words(std::uint64_t seed) noexcept {
  constexpr std::uint64_t MUL = 6364136223846793005ull;
  constexpr std::uint64_t INC = 11634580027462260723ull;
  std::array<std::uint32_t, 8> words{};
  std::uint64_t state = seed;
  for (std::uint32_t& w : words) {
    state = state * MUL + INC;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    // The top five bits give a rotation of 0 to 31.
    const auto rot = static_cast<int>(state >> 59);
    w = std::rotr(xorshifted, rot);
  }
  return words;
}

// Words 12 to 15, the counter and the stream, keep the zeros of their initializer.
ChaCha12Rng::ChaCha12Rng(std::uint64_t seed) noexcept {
  for (std::size_t i = 0; i < 4; ++i) state_[i] = SIGMA[i];
  const std::array<std::uint32_t, 8> key = pcg32_key_words(seed);
  for (std::size_t i = 0; i < 8; ++i) state_[4 + i] = key[i];
}

std::uint32_t ChaCha12Rng::next_u32() noexcept {
  // used_ starts at 16, so the first call already fills a block.
  if (used_ == 16) {
    block_ = chacha_block(state_, 12);
    used_ = 0;
    // The counter advances after its block is made, and a wrap of word 12 carries into word 13.
    if (++state_[12] == 0) ++state_[13];
  }
  return block_[used_++];
}

}  // namespace qlr::visual
