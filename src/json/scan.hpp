#pragma once
// Word-at-a-time scanning of string bytes, for the reader and the writer.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qlr::json::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Non-zero when some byte of the word is '"', '\\', below 0x20 or from 0x80 up. A set bit may also
// mark a harmless byte after a real one; callers then look at the bytes one by one.
constexpr std::uint64_t special_bytes(std::uint64_t w) noexcept {
  const std::uint64_t q = w ^ (kOnes * '"');
  const std::uint64_t b = w ^ (kOnes * '\\');
  const std::uint64_t zero_q = (q - kOnes) & ~q;
  const std::uint64_t zero_b = (b - kOnes) & ~b;
  const std::uint64_t control = w - kOnes * 0x20;
  return (zero_q | zero_b | control | w) & kHigh;
}

// The first position from `pos` on whose eight-byte word holds a special byte, or the last position
// from which a whole word no longer fits.
inline std::size_t skip_plain_words(const char* data, std::size_t pos, std::size_t size) noexcept {
  while (pos + 8 <= size) {
    std::uint64_t w;
    std::memcpy(&w, data + pos, 8);
    if (special_bytes(w)) break;
    pos += 8;
  }
  return pos;
}

}  // namespace qlr::json::detail
