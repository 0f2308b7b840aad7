#pragma once
// The liquid world: surface waves of a vessel shaken by the sound. Each partial excites waves at half
// its frequency (the Faraday response) whose wavenumber follows the capillary-gravity dispersion of a
// layer of finite depth. After the synthesis the liquid-lab settings are packed into the record: the
// `sh_flags` bit field, four reserved slots read by the shaders and, for the explicit reference
// patterns, a synthetic quasi-crystal or travelling-front mode set.

#include <cstdint>

#include "visual/core/field_record.hpp"
#include "visual/core/liquid_lab.hpp"

namespace qlr::visual {

/// Wavenumber (rad/m) of the Faraday wave of a partial at f Hz: ω = 2π·max(f/2, 0.5) solved from
/// ω(k)² = tanh(depth·k)·(9.806·k + (σ/ρ)·k³) on [0.5, 60000].
float liquid_wavenumber(const FieldMedium& medium, float f) noexcept;

/// Pattern scale (cycles across the vessel radius, 2..44) of waves of wavenumber k.
float liquid_pattern_scale(const FieldMedium& medium, float k) noexcept;

/// Adds the partial's plane or ring waves to the mode list.
void liquid_dispersion_modes(float f, float a, const FieldMedium& medium, ModeList& list, float omega_vis,
                             float phase);

/// Writes the lab settings into a synthesised liquid record: `sh_flags`, slots 124..127, `sh_res2` and,
/// for the explicit patterns, their mode sets. `figura` is the engine flag placed in the medium.
void pack_liquid_field_uniforms(FieldUniforms& record, std::uint8_t figura, const LiquidLabSettings& settings,
                                const FieldMedium& medium) noexcept;

/// Replaces the modes by a standing quasi-crystal of `symmetry`-fold symmetry (8, 10 or 12).
void fill_liquid_reference_modes(FieldUniforms& record, std::uint32_t symmetry,
                                 const LiquidLabSettings& settings) noexcept;

}  // namespace qlr::visual
