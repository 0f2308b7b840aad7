#pragma once
// Cymatic field synthesis: from the partials of the sound and the medium, the frame's field record.
//
// Every partial excites the modes of the medium through a resonance curve: Chladni cosine pairs on a
// fixed-edge square or rectangle, polar Bessel modes on the round membranes, the driven free-edge
// responses of the free square plate and the free disc, and plane or ring waves in the liquid. The
// modes of all partials are merged into one list, the strongest are kept and normalised, and each
// gets a slow on-screen angular frequency (a logarithmic image of its partial's frequency) and a
// phase; partials closer than 14 Hz share one on-screen frequency and drift at their true beat rate.
// The GPU evaluates the mode sum per texel; this side only decides which modes sound and how strongly.
//
// Runs on the GUI thread every editor frame; after the first frames it allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "visual/core/field_record.hpp"
#include "visual/core/free_modes.hpp"

namespace qlr::visual {

/// Working memory of the synthesis, kept between frames. It is sized once for the most descriptors
/// that eight partials can produce (45 × 45 cosine pairs each), so that no frame with the engine's
/// eight partials allocates.
struct FieldSynthesisScratch {
  static constexpr std::size_t PARTIALS = 8;
  static constexpr std::size_t MAX_DESCRIPTORS = PARTIALS * 45 * 45;

  struct KeptPartial {
    float frequency;
    float amplitude;
    float omega_vis;
    float phase;
  };
  std::vector<KeptPartial> partials;
  ModeList modes;
  std::vector<std::uint32_t> order;
  FreeModeSet free_modes;

  FieldSynthesisScratch() {
    partials.reserve(PARTIALS);
    modes.reserve(MAX_DESCRIPTORS);
    order.reserve(MAX_DESCRIPTORS);
  }
};

/// On-screen angular frequency (rad/s) of a partial at f Hz: 0.25 Hz at 55 Hz and below, rising by
/// 0.19375 Hz per octave to 1.8 Hz at 14080 Hz and above.
float field_omega_vis(float f) noexcept;

/// Overwrites every field of `out` from the partials, the medium and the look. Non-finite partials,
/// partials at or below 10 Hz and amplitudes at or below 1e-4 are dropped. [main-thread]
void synthesize_field_uniforms(FieldUniforms& out, std::span<const Partial> partials,
                               const FieldMedium& medium, const FieldLook& look, float time,
                               std::uint32_t frame, FieldSynthesisScratch& scratch);

/// The same with the calling thread's own scratch.
void synthesize_field_uniforms(FieldUniforms& out, std::span<const Partial> partials,
                               const FieldMedium& medium, const FieldLook& look, float time,
                               std::uint32_t frame);

}  // namespace qlr::visual
