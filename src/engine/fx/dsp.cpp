#include "engine/fx/dsp.hpp"

#include <emmintrin.h>

namespace qlr::fx {

AllpassLine make_allpass_line(std::size_t size, float delay) {
  AllpassLine ap;
  ap.buffer.assign(size, 0.0f);
  ap.delay = delay;
  return ap;
}

// Four frames go side by side where that gives what four single frames give: their writes are four
// samples in a row inside the line, and every read lies at least five samples behind its frame and
// at most a line's length: no read then sees a sample that an earlier one of the four frames wrote
// (a read up to a line behind lands on the frame's own sample or a later one, still unwritten). The
// lanes then do exactly the single frame's arithmetic; any other frame takes the single step.
void run_allpass_wide(AllpassLine& ap, float* io, const float* offset, std::size_t n) noexcept {
  float* const line = ap.buffer.data();
  const std::size_t len = ap.buffer.size();
  const __m128 len_f = _mm_set1_ps(static_cast<float>(static_cast<std::int64_t>(len)));
  const __m128i len_i = _mm_set1_epi32(static_cast<std::int32_t>(std::min<std::size_t>(len, 0x7fffffff)));
  const __m128 nearest = _mm_set1_ps(5.0f);
  const bool wide = len < (std::size_t{1} << 24);
  std::size_t t = 0;
  while (t < n) {
    if (wide && t + 4 <= n && ap.pos + 4 <= len) {
      const __m128 d =
          offset ? _mm_add_ps(_mm_set1_ps(ap.delay), _mm_loadu_ps(offset + t)) : _mm_set1_ps(ap.delay);
      const __m128i w =
          _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(ap.pos)), _mm_setr_epi32(0, 1, 2, 3));
      __m128 p = _mm_sub_ps(_mm_cvtepi32_ps(w), d);
      const __m128 negative = _mm_cmplt_ps(p, _mm_setzero_ps());
      p = _mm_or_ps(_mm_and_ps(negative, _mm_add_ps(p, len_f)), _mm_andnot_ps(negative, p));
      const __m128 fits = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(d, nearest), _mm_cmple_ps(d, len_f)),
                                     _mm_and_ps(_mm_cmpge_ps(p, _mm_setzero_ps()), _mm_cmplt_ps(p, len_f)));
      if (_mm_movemask_ps(fits) == 0xf) {
        const __m128i i = _mm_cvttps_epi32(p);
        const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
        // Mostly the four reads are four samples in a row that do not reach the line's end.
        const std::int32_t first = _mm_cvtsi128_si32(i);
        const __m128i in_a_row = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        __m128 a;
        __m128 b;
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(i, in_a_row))) == 0xf &&
            static_cast<std::size_t>(first) + 4 < len) {
          a = _mm_loadu_ps(line + first);
          b = _mm_loadu_ps(line + first + 1);
        } else {
          __m128i j = _mm_add_epi32(i, _mm_set1_epi32(1));
          j = _mm_andnot_si128(_mm_cmpeq_epi32(j, len_i), j);
          alignas(16) std::int32_t is[4];
          alignas(16) std::int32_t js[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(is), i);
          _mm_store_si128(reinterpret_cast<__m128i*>(js), j);
          a = _mm_setr_ps(line[is[0]], line[is[1]], line[is[2]], line[is[3]]);
          b = _mm_setr_ps(line[js[0]], line[js[1]], line[js[2]], line[js[3]]);
        }
        const __m128 delayed = _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(_mm_set1_ps(1.0f), f)), _mm_mul_ps(b, f));
        const __m128 x = _mm_loadu_ps(io + t);
        _mm_storeu_ps(line + ap.pos, flush_denormals(_mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(0.5f), delayed))));
        _mm_storeu_ps(io + t, _mm_sub_ps(delayed, x));
        ap.pos = ap.pos + 4 == len ? 0 : ap.pos + 4;
        t += 4;
        continue;
      }
    }
    io[t] = allpass_tick(ap, io[t], offset ? offset[t] : 0.0f);
    ++t;
  }
}

}  // namespace qlr::fx
