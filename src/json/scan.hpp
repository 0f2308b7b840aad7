#pragma once
// Word-at-a-time scanning of string bytes, for the reader and the writer.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first position from `pos` on (up to `size`) that holds a special byte; near `size`, where a whole
// word no longer fits, a position before it from which callers look at the bytes one by one.
inline std::size_t skip_plain_words(const char* data, std::size_t pos, std::size_t size) noexcept {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a signed compare with 0x20 finds the control bytes and those from 0x80
  // up at once.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const auto special_in = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                        _mm_cmplt_epi8(v, space));
  };
  // Long plain runs (the numbers of a wavetable) go 64 bytes to a test.
  while (pos + 64 <= size) {
    const __m128i any = _mm_or_si128(_mm_or_si128(special_in(pos), special_in(pos + 16)),
                                     _mm_or_si128(special_in(pos + 32), special_in(pos + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    pos += 64;
  }
  while (pos + 16 <= size) {
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(special_in(pos)));
    if (bits != 0) return pos + static_cast<std::size_t>(__builtin_ctz(bits));
    pos += 16;
  }
#endif
  while (pos + 8 <= size) {
    std::uint64_t w;
    std::memcpy(&w, data + pos, 8);
    if (special_bytes(w)) break;
    pos += 8;
  }
  return pos;
}

}  // namespace qlr::json::detail
