#include "engine/voice_lanes.hpp"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QLR_LANES_X86 1
#endif

namespace qlr::engine {

namespace {

constexpr float SUB_VOICE_GAIN = 0.70710677f;
constexpr std::size_t MASK = CYCLE_LEN - 1;

/// Lanes past `count` up to a multiple of `width` copy lane 0, so that whole groups can run; their
/// results are never read.
void pad_lanes(LaneBatch& b, std::size_t width) noexcept {
  for (std::size_t l = b.count; l % width != 0; ++l) {
    b.phase[l] = b.phase[0];
    b.inc[l] = b.inc[0];
    b.offset[l] = b.offset[0];
    b.delay[l] = b.delay[0];
    for (auto& r : b.rows) r[l] = r[0];
    b.switches[l] = 0;
    b.start[l] = b.start[0];
    b.blend[l] = b.blend[0];
    b.alias_l[l] = b.alias_l[0];
    b.alias_r[l] = b.alias_r[0];
    b.weight[l] = b.weight[0];
    b.pan_l[l] = b.pan_l[0];
    b.pan_r[l] = b.pan_r[0];
    b.rich[l] = b.rich[0];
    b.second[l] = b.second[0];
    for (std::size_t j = 0; j < b.frames; ++j) b.morph[j][l] = b.morph[j][0];
  }
}

/// The frame at which one of lanes g to g + width - 1 next switches its rows, each lane's next
/// switch being number `done[l - g]`; `frames` when none does.
inline std::size_t next_switch(const LaneBatch& b, std::size_t g, std::size_t width,
                               const std::uint8_t* done) noexcept {
  std::size_t next = b.frames;
  for (std::size_t l = g; l < g + width; ++l) {
    const std::size_t n = done[l - g];
    if (n < b.switches[l] && b.switch_at[n][l] < next) next = b.switch_at[n][l];
  }
  return next;
}

/// Lanes g to g + width - 1 whose next switch is at frame j take the rows of their new pair;
/// returns the frame of the next switch.
inline std::size_t switch_rows(LaneBatch& b, std::size_t g, std::size_t width, std::size_t j,
                               std::uint8_t* done) noexcept {
  for (std::size_t l = g; l < g + width; ++l) {
    const std::size_t n = done[l - g];
    if (n < b.switches[l] && b.switch_at[n][l] == j) {
      const MipFrame* p = b.pairs[l] + b.switch_pair[n][l];
      b.rows[0][l] = p[0].levels[b.level[l]].data();
      b.rows[1][l] = p[0].levels[b.richer[l]].data();
      b.rows[2][l] = p[1].levels[b.level[l]].data();
      b.rows[3][l] = p[1].levels[b.richer[l]].data();
      done[l - g] = static_cast<std::uint8_t>(n + 1);
    }
  }
  return next_switch(b, g, width, done);
}

/// The four samples around position i of a row, the cycle wrapping at both ends.
inline const float* taps(const float* row, std::uint32_t i, float* edge) noexcept {
  if (i - 1u <= CYCLE_LEN - 4u) return row + i - 1u;
  edge[0] = row[(i - 1u) & MASK];
  edge[1] = row[i & MASK];
  edge[2] = row[(i + 1u) & MASK];
  edge[3] = row[(i + 2u) & MASK];
  return edge;
}

#if defined(QLR_LANES_X86)

// ---- SSE2: four lanes at a time ----------------------------------------------------------------

/// x - floor(x) as the scalar frac does it (truncation, one step down for negative values); the
/// lanes hold values well inside the 32-bit range.
inline __m128d frac_pd(__m128d x) noexcept {
  __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
  t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, x), _mm_set1_pd(1.0)));
  return _mm_sub_pd(x, t);
}

/// Four frames of four lanes (one register per frame) into the lanes' rows from frame j.
inline void store_tile4(LaneBatch::Out& out, std::size_t g, std::size_t j, const __m128* tile,
                        std::size_t n) noexcept {
  if (n == 4) {
    __m128 a = tile[0], b = tile[1], c = tile[2], d = tile[3];
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(&out[g][j], a);
    _mm_storeu_ps(&out[g + 1][j], b);
    _mm_storeu_ps(&out[g + 2][j], c);
    _mm_storeu_ps(&out[g + 3][j], d);
    return;
  }
  alignas(16) float v[4][4];
  for (std::size_t f = 0; f < n; ++f) _mm_store_ps(v[f], tile[f]);
  for (std::size_t l = 0; l < 4; ++l)
    for (std::size_t f = 0; f < n; ++f) out[g + l][j + f] = v[f][l];
}

/// a + (b - a) * w, the blend of one row's taps toward another's.
inline __m128 blend_ps(__m128 a, __m128 b, __m128 w) noexcept { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w)); }

/// Lane k of `v` in all four places.
template <int K>
inline __m128 spread_ps(__m128 v) noexcept {
  return _mm_shuffle_ps(v, v, K * 0x55);
}

/// The taps of lanes g to g + 3 at the positions `idx`, blended across the rows (level choice,
/// then morph pair) before one cubic. `bw` holds each lane's level blend spread over its four taps,
/// `mw` its morph weight the same way.
template <bool Rich, bool Second>
inline __m128 read_lanes4(const LaneBatch& b, std::size_t g, const std::uint32_t* idx, const __m128* bw,
                          const __m128* mw, __m128 t) noexcept {
  alignas(16) float edge[4][4][4];
  __m128 y[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t l = g + k;
    __m128 v = _mm_loadu_ps(taps(b.rows[0][l], idx[k], edge[0][k]));
    if constexpr (Rich) v = blend_ps(v, _mm_loadu_ps(taps(b.rows[1][l], idx[k], edge[1][k])), bw[k]);
    if constexpr (Second) {
      __m128 u = _mm_loadu_ps(taps(b.rows[2][l], idx[k], edge[2][k]));
      if constexpr (Rich) u = blend_ps(u, _mm_loadu_ps(taps(b.rows[3][l], idx[k], edge[3][k])), bw[k]);
      v = blend_ps(v, u, mw[k]);
    }
    y[k] = v;
  }
  _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
  return cubic_ps(y[0], y[1], y[2], y[3], t);
}

/// Lanes where `m` is set take `a`, the others `b`.
inline __m128 select_ps(__m128 m, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
inline __m128d select_pd(__m128d m, __m128d a, __m128d b) noexcept {
  return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}

/// All bits of the lanes whose flag is set.
inline __m128 flags_ps(const std::uint8_t* f) noexcept {
  return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_setr_epi32(f[0], f[1], f[2], f[3]), _mm_setzero_si128()));
}

/// The read of lanes g to g + 3 at the positions `idx` as the one-sub-voice-at-a-time read makes
/// it: a cubic of each row, then the level blend of the lanes `rich` by `blend` and the morph of the
/// lanes `second` by `morph`.
template <bool Rich, bool Second>
inline __m128 apart_read4(const LaneBatch& b, std::size_t g, const std::uint32_t* idx, __m128 rich,
                          __m128 blend, __m128 second, __m128 morph, __m128 t) noexcept {
  alignas(16) float edge[4][4];
  const auto row = [&](std::size_t r) {
    __m128 y[4];
    for (std::size_t k = 0; k < 4; ++k) y[k] = _mm_loadu_ps(taps(b.rows[r][g + k], idx[k], edge[k]));
    _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
    return cubic_ps(y[0], y[1], y[2], y[3], t);
  };
  __m128 v = row(0);
  if constexpr (Rich) v = select_ps(rich, blend_ps(v, row(1), blend), v);
  if constexpr (Second) {
    __m128 u = row(2);
    if constexpr (Rich) u = select_ps(rich, blend_ps(u, row(3), blend), u);
    v = select_ps(second, blend_ps(v, u, morph), v);
  }
  return v;
}

template <bool Rich, bool Second, bool Apart>
void run_group4(LaneBatch& b, std::size_t g) noexcept {
  const __m128d cycle = _mm_set1_pd(static_cast<double>(CYCLE_LEN));
  const __m128 gain = _mm_set1_ps(SUB_VOICE_GAIN);
  __m128d ph0 = _mm_load_pd(&b.phase[g]), ph1 = _mm_load_pd(&b.phase[g + 2]);
  const __m128d inc0 = _mm_load_pd(&b.inc[g]), inc1 = _mm_load_pd(&b.inc[g + 2]);
  const __m128d off0 = _mm_load_pd(&b.offset[g]), off1 = _mm_load_pd(&b.offset[g + 2]);
  const __m128d del0 = _mm_load_pd(&b.delay[g]), del1 = _mm_load_pd(&b.delay[g + 2]);
  const __m128 blend = _mm_load_ps(&b.blend[g]);
  const __m128 bw[4] = {spread_ps<0>(blend), spread_ps<1>(blend), spread_ps<2>(blend), spread_ps<3>(blend)};
  // Each channel's gain of a lane: alias fade, weight, pan and the sub-voice gain, once for the run.
  const __m128 w = _mm_load_ps(&b.weight[g]);
  const __m128 gl = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(&b.alias_l[g]), w), _mm_load_ps(&b.pan_l[g])), gain);
  const __m128 gr = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(&b.alias_r[g]), w), _mm_load_ps(&b.pan_r[g])), gain);
  // Read apart: the lanes that blend levels or morph, and where each starts.
  const __m128 rich = flags_ps(&b.rich[g]), second = flags_ps(&b.second[g]);
  const __m128d start0 = _mm_setr_pd(b.start[g], b.start[g + 1]);
  const __m128d start1 = _mm_setr_pd(b.start[g + 2], b.start[g + 3]);
  __m128 tile_l[4], tile_r[4];
  std::uint8_t done[4] = {};
  std::size_t next = next_switch(b, g, 4, done);
  for (std::size_t j = 0; j < b.frames; ++j) {
    if (j == next) next = switch_rows(b, g, 4, j, done);
    if constexpr (Apart) {
      const __m128d at = _mm_set1_pd(static_cast<double>(j));
      ph0 = select_pd(_mm_cmpge_pd(at, start0), frac_pd(_mm_add_pd(ph0, inc0)), ph0);
      ph1 = select_pd(_mm_cmpge_pd(at, start1), frac_pd(_mm_add_pd(ph1, inc1)), ph1);
    } else {
      ph0 = frac_pd(_mm_add_pd(ph0, inc0));
      ph1 = frac_pd(_mm_add_pd(ph1, inc1));
    }
    const __m128d x0 = _mm_mul_pd(frac_pd(_mm_add_pd(_mm_add_pd(ph0, off0), del0)), cycle);
    const __m128d x1 = _mm_mul_pd(frac_pd(_mm_add_pd(_mm_add_pd(ph1, off1), del1)), cycle);
    const __m128i i0 = _mm_cvttpd_epi32(x0), i1 = _mm_cvttpd_epi32(x1);
    const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(x0, _mm_cvtepi32_pd(i0))),
                                   _mm_cvtpd_ps(_mm_sub_pd(x1, _mm_cvtepi32_pd(i1))));
    alignas(16) std::uint32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_unpacklo_epi64(i0, i1));
    if constexpr (Apart) {
      const __m128 morph = Second ? _mm_load_ps(&b.morph[j][g]) : blend;
      const __m128 v = apart_read4<Rich, Second>(b, g, idx, rich, blend, second, morph, t);
      // sample * alias fade * weight * pan * gain, in that order.
      const auto gained = [&](const float* alias, const float* pan) {
        const __m128 a = _mm_mul_ps(_mm_mul_ps(v, _mm_load_ps(alias)), w);
        return _mm_mul_ps(_mm_mul_ps(a, _mm_load_ps(pan)), gain);
      };
      tile_l[j % 4] = gained(&b.alias_l[g], &b.pan_l[g]);
      tile_r[j % 4] = gained(&b.alias_r[g], &b.pan_r[g]);
    } else {
      __m128 mw[4];
      if constexpr (Second) {
        const __m128 m = _mm_load_ps(&b.morph[j][g]);
        mw[0] = spread_ps<0>(m);
        mw[1] = spread_ps<1>(m);
        mw[2] = spread_ps<2>(m);
        mw[3] = spread_ps<3>(m);
      }
      const __m128 v = read_lanes4<Rich, Second>(b, g, idx, bw, mw, t);
      tile_l[j % 4] = _mm_mul_ps(v, gl);
      tile_r[j % 4] = _mm_mul_ps(v, gr);
    }
    if (j % 4 == 3 || j + 1 == b.frames) {
      store_tile4(b.out_l, g, j - j % 4, tile_l, j % 4 + 1);
      store_tile4(b.out_r, g, j - j % 4, tile_r, j % 4 + 1);
    }
  }
  _mm_store_pd(&b.phase[g], ph0);
  _mm_store_pd(&b.phase[g + 2], ph1);
}

/// The group of four lanes from lane g, read as its lanes need.
template <bool Apart>
void run_any_group4(LaneBatch& b, std::size_t g) noexcept {
  bool rich = false, second = false;
  for (std::size_t l = g; l < g + 4; ++l) {
    rich = rich || b.rich[l];
    second = second || b.second[l];
  }
  if (rich) {
    second ? run_group4<true, true, Apart>(b, g) : run_group4<true, false, Apart>(b, g);
  } else {
    second ? run_group4<false, true, Apart>(b, g) : run_group4<false, false, Apart>(b, g);
  }
}

template <bool Apart>
void run_groups4(LaneBatch& b) noexcept {
  for (std::size_t g = 0; g < b.count; g += 4) run_any_group4<Apart>(b, g);
}

void run_lanes_sse2(LaneBatch& b) noexcept {
  if (b.count == 0) return;
  pad_lanes(b, 4);
  b.apart ? run_groups4<true>(b) : run_groups4<false>(b);
}

// ---- AVX2: eight lanes at a time ---------------------------------------------------------------

#define QLR_AVX2 __attribute__((target("avx2")))

QLR_AVX2 inline __m256d frac_pd8(__m256d x) noexcept {
  __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(x));
  t = _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(t, x, _CMP_GT_OQ), _mm256_set1_pd(1.0)));
  return _mm256_sub_pd(x, t);
}

QLR_AVX2 inline __m256 cubic_ps8(__m256 ym1, __m256 y0, __m256 y1, __m256 y2, __m256 t) noexcept {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(y1, ym1));
  const __m256 c2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(ym1, _mm256_mul_ps(_mm256_set1_ps(2.5f), y0)),
                                                _mm256_mul_ps(_mm256_set1_ps(2.0f), y1)),
                                  _mm256_mul_ps(half, y2));
  const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(y0, y1)),
                                  _mm256_mul_ps(half, _mm256_sub_ps(y2, ym1)));
  return _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c3, t), c2), t), c1), t), y0);
}

/// Eight frames of eight lanes (one register per frame) into the lanes' rows from frame j.
QLR_AVX2 inline void store_tile8(LaneBatch::Out& out, std::size_t g, std::size_t j, const __m256* tile,
                                 std::size_t n) noexcept {
  if (n == 8) {
    const __m256 t0 = _mm256_unpacklo_ps(tile[0], tile[1]), t1 = _mm256_unpackhi_ps(tile[0], tile[1]);
    const __m256 t2 = _mm256_unpacklo_ps(tile[2], tile[3]), t3 = _mm256_unpackhi_ps(tile[2], tile[3]);
    const __m256 t4 = _mm256_unpacklo_ps(tile[4], tile[5]), t5 = _mm256_unpackhi_ps(tile[4], tile[5]);
    const __m256 t6 = _mm256_unpacklo_ps(tile[6], tile[7]), t7 = _mm256_unpackhi_ps(tile[6], tile[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    _mm256_storeu_ps(&out[g][j], _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(&out[g + 1][j], _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(&out[g + 2][j], _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(&out[g + 3][j], _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_storeu_ps(&out[g + 4][j], _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_storeu_ps(&out[g + 5][j], _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_storeu_ps(&out[g + 6][j], _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_storeu_ps(&out[g + 7][j], _mm256_permute2f128_ps(u3, u7, 0x31));
    return;
  }
  alignas(32) float v[8][8];
  for (std::size_t f = 0; f < n; ++f) _mm256_store_ps(v[f], tile[f]);
  for (std::size_t l = 0; l < 8; ++l)
    for (std::size_t f = 0; f < n; ++f) out[g + l][j + f] = v[f][l];
}

QLR_AVX2 inline __m256 pair_load(const float* lo, const float* hi) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

QLR_AVX2 inline __m256 blend_ps8(__m256 a, __m256 b, __m256 w) noexcept {
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

/// Lanes k and k + 4 of `v`, each in all four places of its half.
template <int K>
QLR_AVX2 inline __m256 spread_ps8(__m256 v) noexcept {
  return _mm256_permute_ps(v, K * 0x55);
}

/// The taps of lanes g to g + 7, blended across the rows (level choice, then morph pair) before one
/// cubic; `tap(r, l)` points to the four taps of lane g + l in row r. Lanes l and l + 4 share a
/// register, so `bw` and `mw` hold the blend and morph weight of lanes k and k + 4 spread over
/// their taps.
/// The cubic of eight lanes from their taps: `y[k]` holds the four taps of lanes k and k + 4, which
/// a transpose in each half turns into the taps ym1 to y2 of all eight.
QLR_AVX2 inline __m256 cubic_of_taps8(const __m256* y, __m256 t) noexcept {
  const __m256 t0 = _mm256_unpacklo_ps(y[0], y[1]), t1 = _mm256_unpackhi_ps(y[0], y[1]);
  const __m256 t2 = _mm256_unpacklo_ps(y[2], y[3]), t3 = _mm256_unpackhi_ps(y[2], y[3]);
  const __m256 ym1 = _mm256_shuffle_ps(t0, t2, 0x44), y0 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 y1 = _mm256_shuffle_ps(t1, t3, 0x44), y2 = _mm256_shuffle_ps(t1, t3, 0xEE);
  return cubic_ps8(ym1, y0, y1, y2, t);
}

template <bool Rich, bool Second, class Tap>
QLR_AVX2 inline __m256 blend_read8(Tap tap, const __m256* bw, const __m256* mw, __m256 t) noexcept {
  __m256 y[4];
  for (std::size_t k = 0; k < 4; ++k) {
    __m256 v = pair_load(tap(0, k), tap(0, k + 4));
    if constexpr (Rich) v = blend_ps8(v, pair_load(tap(1, k), tap(1, k + 4)), bw[k]);
    if constexpr (Second) {
      __m256 u = pair_load(tap(2, k), tap(2, k + 4));
      if constexpr (Rich) u = blend_ps8(u, pair_load(tap(3, k), tap(3, k + 4)), bw[k]);
      v = blend_ps8(v, u, mw[k]);
    }
    y[k] = v;
  }
  return cubic_of_taps8(y, t);
}

/// The read of lanes g to g + 7 as the one-sub-voice-at-a-time read makes it: a cubic of each row,
/// then the level blend of the lanes `rich` by `blend` and the morph of the lanes `second` by
/// `morph`; `tap` as for blend_read8.
template <bool Rich, bool Second, class Tap>
QLR_AVX2 inline __m256 apart_read8(Tap tap, __m256 rich, __m256 blend, __m256 second, __m256 morph,
                                   __m256 t) noexcept {
  const auto row = [&](std::size_t r) QLR_AVX2 {
    __m256 y[4];
    for (std::size_t k = 0; k < 4; ++k) y[k] = pair_load(tap(r, k), tap(r, k + 4));
    return cubic_of_taps8(y, t);
  };
  __m256 v = row(0);
  if constexpr (Rich) v = _mm256_blendv_ps(v, blend_ps8(v, row(1), blend), rich);
  if constexpr (Second) {
    __m256 u = row(2);
    if constexpr (Rich) u = _mm256_blendv_ps(u, blend_ps8(u, row(3), blend), rich);
    v = _mm256_blendv_ps(v, blend_ps8(v, u, morph), second);
  }
  return v;
}

/// blend_read8 of lanes g to g + 7 at the positions `idx`; `inside` when every lane's four taps
/// lie inside the cycle, so that no lane wraps.
/// The read of lanes g to g + 7 through `read`, a blend_read8 or apart_read8 given the taps.
template <bool Rich, bool Second, class Read>
QLR_AVX2 inline __m256 read_lanes8(const LaneBatch& b, std::size_t g, const std::uint32_t* idx, bool inside,
                                   Read read) noexcept {
  if (inside) return read([&](std::size_t r, std::size_t l) { return b.rows[r][g + l] + (idx[l] - 1u); });
  alignas(16) float edge[4][8][4];
  for (std::size_t r = 0; r < 4; ++r)
    if (r == 0 || (r == 1 && Rich) || (r == 2 && Second) || (r == 3 && Rich && Second))
      for (std::size_t l = 0; l < 8; ++l) {
        const float* p = taps(b.rows[r][g + l], idx[l], edge[r][l]);
        if (p != edge[r][l])
          for (std::size_t n = 0; n < 4; ++n) edge[r][l][n] = p[n];
      }
  return read([&](std::size_t r, std::size_t l) -> const float* { return edge[r][l]; });
}

/// All bits of the lanes whose flag is set.
QLR_AVX2 inline __m256 flags_ps8(const std::uint8_t* f) noexcept {
  const __m256i v = _mm256_setr_epi32(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(v, _mm256_setzero_si256()));
}

template <bool Rich, bool Second, bool Apart>
QLR_AVX2 void run_group8(LaneBatch& b, std::size_t g) noexcept {
  const __m256d cycle = _mm256_set1_pd(static_cast<double>(CYCLE_LEN));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256 gain = _mm256_set1_ps(SUB_VOICE_GAIN);
  // Positions 1 to CYCLE_LEN - 3 have all four taps inside the cycle.
  const __m256i low = _mm256_setzero_si256();
  const __m256i high = _mm256_set1_epi32(static_cast<int>(CYCLE_LEN - 2));
  bool plain = true;
  for (std::size_t l = g; l < g + 8; ++l)
    plain = plain && std::bit_cast<std::uint64_t>(b.offset[l]) == 0 && std::bit_cast<std::uint64_t>(b.delay[l]) == 0;
  __m256d ph0 = _mm256_load_pd(&b.phase[g]), ph1 = _mm256_load_pd(&b.phase[g + 4]);
  const __m256d inc0 = _mm256_load_pd(&b.inc[g]), inc1 = _mm256_load_pd(&b.inc[g + 4]);
  const __m256d off0 = _mm256_load_pd(&b.offset[g]), off1 = _mm256_load_pd(&b.offset[g + 4]);
  const __m256d del0 = _mm256_load_pd(&b.delay[g]), del1 = _mm256_load_pd(&b.delay[g + 4]);
  const __m256 blend = _mm256_load_ps(&b.blend[g]);
  const __m256 bw[4] = {spread_ps8<0>(blend), spread_ps8<1>(blend), spread_ps8<2>(blend), spread_ps8<3>(blend)};
  // Each channel's gain of a lane: alias fade, weight, pan and the sub-voice gain, once for the run.
  const __m256 w = _mm256_load_ps(&b.weight[g]);
  const __m256 gl =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(&b.alias_l[g]), w), _mm256_load_ps(&b.pan_l[g])), gain);
  const __m256 gr =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(&b.alias_r[g]), w), _mm256_load_ps(&b.pan_r[g])), gain);
  // Read apart: the lanes that blend levels or morph, and where each starts.
  const __m256 rich = flags_ps8(&b.rich[g]), second = flags_ps8(&b.second[g]);
  const __m256d start0 = _mm256_setr_pd(b.start[g], b.start[g + 1], b.start[g + 2], b.start[g + 3]);
  const __m256d start1 = _mm256_setr_pd(b.start[g + 4], b.start[g + 5], b.start[g + 6], b.start[g + 7]);
  __m256 tile_l[8], tile_r[8];
  std::uint8_t done[8] = {};
  std::size_t next = next_switch(b, g, 8, done);
  for (std::size_t j = 0; j < b.frames; ++j) {
    if (j == next) next = switch_rows(b, g, 8, j, done);
    if constexpr (Apart) {
      const __m256d at = _mm256_set1_pd(static_cast<double>(j));
      ph0 = _mm256_blendv_pd(ph0, frac_pd8(_mm256_add_pd(ph0, inc0)), _mm256_cmp_pd(at, start0, _CMP_GE_OQ));
      ph1 = _mm256_blendv_pd(ph1, frac_pd8(_mm256_add_pd(ph1, inc1)), _mm256_cmp_pd(at, start1, _CMP_GE_OQ));
    } else {
      ph0 = frac_pd8(_mm256_add_pd(ph0, inc0));
      ph1 = frac_pd8(_mm256_add_pd(ph1, inc1));
    }
    __m256d r0, r1;
    if (plain) {
      // Adding +0 twice only turns -0 into +0; the phase lies in [0, 1], where frac keeps every
      // value but 1, which becomes 0.
      r0 = _mm256_add_pd(ph0, off0);
      r1 = _mm256_add_pd(ph1, off1);
      r0 = _mm256_andnot_pd(_mm256_cmp_pd(r0, one, _CMP_GE_OQ), r0);
      r1 = _mm256_andnot_pd(_mm256_cmp_pd(r1, one, _CMP_GE_OQ), r1);
    } else {
      r0 = frac_pd8(_mm256_add_pd(_mm256_add_pd(ph0, off0), del0));
      r1 = frac_pd8(_mm256_add_pd(_mm256_add_pd(ph1, off1), del1));
    }
    const __m256d x0 = _mm256_mul_pd(r0, cycle);
    const __m256d x1 = _mm256_mul_pd(r1, cycle);
    const __m128i i0 = _mm256_cvttpd_epi32(x0), i1 = _mm256_cvttpd_epi32(x1);
    const __m128 t0 = _mm256_cvtpd_ps(_mm256_sub_pd(x0, _mm256_cvtepi32_pd(i0)));
    const __m128 t1 = _mm256_cvtpd_ps(_mm256_sub_pd(x1, _mm256_cvtepi32_pd(i1)));
    const __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(t0), t1, 1);
    const __m256i i8 = _mm256_inserti128_si256(_mm256_castsi128_si256(i0), i1, 1);
    alignas(32) std::uint32_t idx[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(idx), i8);
    const bool inside = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(
                            _mm256_cmpgt_epi32(i8, low), _mm256_cmpgt_epi32(high, i8)))) == 0xFF;
    if constexpr (Apart) {
      const __m256 morph = Second ? _mm256_load_ps(&b.morph[j][g]) : blend;
      const __m256 v = read_lanes8<Rich, Second>(b, g, idx, inside, [&](auto tap) QLR_AVX2 {
        return apart_read8<Rich, Second>(tap, rich, blend, second, morph, t);
      });
      // sample * alias fade * weight * pan * gain, in that order.
      const auto gained = [&](const float* alias, const float* pan) QLR_AVX2 {
        const __m256 a = _mm256_mul_ps(_mm256_mul_ps(v, _mm256_load_ps(alias)), w);
        return _mm256_mul_ps(_mm256_mul_ps(a, _mm256_load_ps(pan)), gain);
      };
      tile_l[j % 8] = gained(&b.alias_l[g], &b.pan_l[g]);
      tile_r[j % 8] = gained(&b.alias_r[g], &b.pan_r[g]);
    } else {
      __m256 mw[4];
      if constexpr (Second) {
        const __m256 m = _mm256_load_ps(&b.morph[j][g]);
        mw[0] = spread_ps8<0>(m);
        mw[1] = spread_ps8<1>(m);
        mw[2] = spread_ps8<2>(m);
        mw[3] = spread_ps8<3>(m);
      }
      const __m256 v = read_lanes8<Rich, Second>(
          b, g, idx, inside, [&](auto tap) QLR_AVX2 { return blend_read8<Rich, Second>(tap, bw, mw, t); });
      tile_l[j % 8] = _mm256_mul_ps(v, gl);
      tile_r[j % 8] = _mm256_mul_ps(v, gr);
    }
    if (j % 8 == 7 || j + 1 == b.frames) {
      store_tile8(b.out_l, g, j - j % 8, tile_l, j % 8 + 1);
      store_tile8(b.out_r, g, j - j % 8, tile_r, j % 8 + 1);
    }
  }
  _mm256_store_pd(&b.phase[g], ph0);
  _mm256_store_pd(&b.phase[g + 4], ph1);
}

/// Groups of eight lanes, and a last group of four where four or fewer are left: every kernel does
/// the same operations on each lane, so the widths may mix.
template <bool Apart>
QLR_AVX2 void run_groups8(LaneBatch& b) noexcept {
  for (std::size_t g = 0; g < b.count; g += 8) {
    if (b.count - g <= 4) {
      run_any_group4<Apart>(b, g);
      break;
    }
    bool rich = false, second = false;
    for (std::size_t l = g; l < g + 8; ++l) {
      rich = rich || b.rich[l];
      second = second || b.second[l];
    }
    if (rich) {
      second ? run_group8<true, true, Apart>(b, g) : run_group8<true, false, Apart>(b, g);
    } else {
      second ? run_group8<false, true, Apart>(b, g) : run_group8<false, false, Apart>(b, g);
    }
  }
}

QLR_AVX2 void run_lanes_avx2(LaneBatch& b) noexcept {
  if (b.count == 0) return;
  pad_lanes(b, 8);
  b.apart ? run_groups8<true>(b) : run_groups8<false>(b);
}

#else

// ---- elsewhere: one lane at a time, the same operations ----------------------------------------

inline float cubic(const float* p, float t) noexcept {
  const float ym1 = p[0], y0 = p[1], y1 = p[2], y2 = p[3];
  const float c1 = 0.5f * (y1 - ym1);
  const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
  const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
  return ((c3 * t + c2) * t + c1) * t + y0;
}

inline double frac_lane(double x) noexcept {
  double t = static_cast<double>(static_cast<std::int32_t>(x));
  if (t > x) t -= 1.0;
  return x - t;
}

void run_lanes_scalar(LaneBatch& b) noexcept {
  for (std::size_t l = 0; l < b.count; ++l) {
    double phase = b.phase[l];
    std::uint8_t done = 0;
    std::size_t next = next_switch(b, l, 1, &done);
    for (std::size_t j = 0; j < b.frames; ++j) {
      if (j == next) next = switch_rows(b, l, 1, j, &done);
      if (b.apart && j < b.start[l]) continue;
      phase = frac_lane(phase + b.inc[l]);
      const double x = frac_lane(phase + b.offset[l] + b.delay[l]) * static_cast<double>(CYCLE_LEN);
      const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
      const auto t = static_cast<float>(x - static_cast<double>(static_cast<std::int32_t>(x)));
      // The taps blended across the rows (level choice, then morph pair), then one cubic.
      float edge[4][4];
      if (b.apart) {
        // A cubic of each row, then the blends, and the gains in the one-at-a-time read's order.
        float v = cubic(taps(b.rows[0][l], i, edge[0]), t);
        if (b.rich[l]) v = v + (cubic(taps(b.rows[1][l], i, edge[1]), t) - v) * b.blend[l];
        if (b.second[l]) {
          float u = cubic(taps(b.rows[2][l], i, edge[2]), t);
          if (b.rich[l]) u = u + (cubic(taps(b.rows[3][l], i, edge[3]), t) - u) * b.blend[l];
          v = v + (u - v) * b.morph[j][l];
        }
        b.out_l[l][j] = v * b.alias_l[l] * b.weight[l] * b.pan_l[l] * SUB_VOICE_GAIN;
        b.out_r[l][j] = v * b.alias_r[l] * b.weight[l] * b.pan_r[l] * SUB_VOICE_GAIN;
        continue;
      }
      const float* r0 = taps(b.rows[0][l], i, edge[0]);
      const float* r1 = b.rich[l] ? taps(b.rows[1][l], i, edge[1]) : r0;
      const float* r2 = b.second[l] ? taps(b.rows[2][l], i, edge[2]) : r0;
      const float* r3 = b.second[l] ? (b.rich[l] ? taps(b.rows[3][l], i, edge[3]) : r2) : r1;
      float y[4];
      for (std::size_t n = 0; n < 4; ++n) {
        float v = r0[n];
        if (b.rich[l]) v = v + (r1[n] - v) * b.blend[l];
        if (b.second[l]) {
          float u = r2[n];
          if (b.rich[l]) u = u + (r3[n] - u) * b.blend[l];
          v = v + (u - v) * b.morph[j][l];
        }
        y[n] = v;
      }
      const float v = cubic(y, t);
      b.out_l[l][j] = v * (b.alias_l[l] * b.weight[l] * b.pan_l[l] * SUB_VOICE_GAIN);
      b.out_r[l][j] = v * (b.alias_r[l] * b.weight[l] * b.pan_r[l] * SUB_VOICE_GAIN);
    }
    b.phase[l] = phase;
  }
}

#endif

}  // namespace

LaneKernel baseline_lane_kernel() noexcept {
#if defined(QLR_LANES_X86)
  return run_lanes_sse2;
#else
  return run_lanes_scalar;
#endif
}

LaneKernel best_lane_kernel() noexcept {
#if defined(QLR_LANES_X86)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return run_lanes_avx2;
#endif
  return baseline_lane_kernel();
}

}  // namespace qlr::engine
