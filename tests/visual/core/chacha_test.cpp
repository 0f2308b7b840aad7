/*
 * Checks the ChaCha block function against a published result, and the seeded generator for
 * repeatability and key derivation. The round count is an argument, so the block can be tested at
 * the standard 20 rounds.
 */
#include "visual/core/chacha.hpp"

#include <gtest/gtest.h>

namespace qlr::visual {
namespace {

TEST(ChaCha, BlockFunctionAtTwentyRoundsMatchesTheStandardVector) {
  // Key 00 01 .. 1f, block counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00.
  std::array<std::uint32_t, 16> input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                                         0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                                         0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  // These words include the final addition of the input to the mixed state, so leaving that step
  // out would fail here.
  const std::array<std::uint32_t, 16> expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                                  0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                                  0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(input, 20), expected);
}

TEST(ChaCha, SeededStreamsRepeatAndDiffer) {
  ChaCha12Rng a(42), b(42), c(43);
  bool differs = false;
  // A block has 16 words, so 40 draws also cover moving the block counter on.
  for (int i = 0; i < 40; ++i) {  // beyond one block
    const std::uint32_t x = a.next_u32();
    EXPECT_EQ(x, b.next_u32());
    differs = differs || x != c.next_u32();
  }
  EXPECT_TRUE(differs);
  // The key words are eight PCG32 outputs: state = state * 6364136223846793005 + 11634580027462260723.
  const std::array<std::uint32_t, 8> key = pcg32_key_words(0);
  // With seed 0 the multiplication gives 0, so the first state is just the increment.
  std::uint64_t state = 11634580027462260723ull;
  // The top five bits of the state, 0 to 31, choose the rotation.
  const std::uint32_t first = std::rotr(static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27),
                                        static_cast<int>(state >> 59));
  EXPECT_EQ(key[0], first);
}

}  // namespace
}  // namespace qlr::visual
