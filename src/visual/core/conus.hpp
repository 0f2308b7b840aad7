#pragma once
// Directrix curves of the cone view. When a field record carries the cone-view block (three tag
// words), the cone passes draw their rulings through one of four curves built here from the block
// and the scope history: a Clelia curve on a sphere, the scope points mapped onto a sphere or onto a
// radial shell, or a delay embedding (phase-space reconstruction) of the mid signal. Each builder
// clears `out` and appends packed (x, y, z) triples; none keeps state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "visual/core/field_record.hpp"

namespace qlr::visual {

/// One scope-history point (x, y, z).
using ScopePoint = std::array<float, 3>;

/// The cone-view curve block of a field record, its lanes resolved by curve kind.
struct ConusBlock {
  float kind = 0.0f;            ///< ≥ 0.5 Clelia curve, else a projection of the scope points
  float azimuth_rate = 0.0f;    ///< Clelia: c
  float azimuth_offset = 0.0f;  ///< Clelia: d
  float polar_sweep = 0.0f;     ///< Clelia: b
  float projection = 0.0f;      ///< < 0.5 sphere map, < 1.5 radial shell, else delay embedding
  float delay_lag = 0.0f;       ///< delay embedding: lag in samples
  float radius = 0.0f;          ///< overall scale R
  float base_radius = 0.0f;     ///< r0
  float radius_gain = 0.0f;     ///< g
  float azimuth_factor = 0.0f;  ///< sphere map: fa
  float polar_factor = 0.0f;    ///< sphere map: fp
};

/// The cone-view settings of the look.
struct ConusLook {
  std::uint8_t directrix = 0;  ///< 0 Clelia curve, 1 sphere map, 2 radial shell, 3 and above delay embedding
  bool rays = true;            ///< draw the rulings
  bool use_free = false;       ///< the Clelia curve turns at `free_k` instead of the sound's interval
  float free_k = 2.0f;
};

/// Slots 126 and 127 of a record hold the block; the modes keep the slots below.
inline constexpr std::size_t CONUS_BLOCK_SLOT = 126;

/// The Clelia curve's azimuth rate: the interval of the two strongest partials (higher over lower),
/// `free_k` when the look asks for it or fewer than two partials sound; limited to 1/16 .. 16.
float conus_azimuth_rate(const ConusLook& look, std::span<const Partial> partials) noexcept;

/// Writes the tagged cone-view block into slots 126 and 127 and keeps the modes below them. The Clelia
/// curve sweeps the polar angle over as many turns as the rate's denominator needs to close (at most
/// 12); the projections take a quarter period of the strongest partial as the delay lag (12 samples
/// when nothing sounds) and place one bead per period of it. `sample_rate` is the scope history's.
void write_conus_block(FieldUniforms& record, const ConusLook& look, std::span<const Partial> partials,
                       float sample_rate) noexcept;

/// The block when all three tag words of the record match, bit for bit.
std::optional<ConusBlock> read_conus_block(const FieldUniforms& record) noexcept;

void build_clelia_points(std::vector<float>& out, std::size_t count, const ConusBlock& block);

/// Map the newest `count` of `points` (all when fewer); return the largest min(|p|, 1).
float build_sphere_map_points(std::vector<float>& out, std::span<const ScopePoint> points, std::size_t count,
                              const ConusBlock& block);
float build_radial_shell_points(std::vector<float>& out, std::span<const ScopePoint> points,
                                std::size_t count, const ConusBlock& block);

/// `samples` is a window of history ending with the newest sample; produces min(window, count) points
/// and returns the largest min(|v|, 1) of the embedded vectors.
float build_delay_embedding_points(std::vector<float>& out, std::span<const ScopePoint> samples,
                                   std::size_t count, const ConusBlock& block);

}  // namespace qlr::visual
