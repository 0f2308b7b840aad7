#pragma once
// Easing of the field between frames on a solid plate. A real plate rings on after a note stops and
// the modes that a new sound shares with the old one keep their phase, so the canvas keeps a live
// record and moves it toward each frame's freshly synthesised target: old modes the target no longer
// holds stay and decay at a rate given by the plate's physics, and modes both hold are matched one to
// one, the stronger surviving.

#include <optional>

#include "visual/core/field_record.hpp"

namespace qlr::visual {

/// Eigenfrequency in Hz of one mode descriptor on the current plate; none for the plane-wave and
/// travelling families (family ≥ 2).
std::optional<float> mode_frequency(const FieldMedium& medium, float family, float p0, float p1) noexcept;

/// Multiplies the weights of the record's modes by their ring-down over dt seconds.
void decay_field_modes(const FieldMedium& medium, FieldUniforms& record, float dt, float quality_multiplier,
                       float exponent) noexcept;

/// Moves `live` one step toward `target`. A change of shape or substance takes the target whole.
/// [main-thread]
void ease_field_uniforms(const FieldMedium& medium, FieldUniforms& live, const FieldUniforms& target,
                         float dt, float quality_multiplier, float exponent) noexcept;

}  // namespace qlr::visual
