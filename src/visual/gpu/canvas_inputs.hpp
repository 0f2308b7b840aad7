#pragma once
// What the canvas hands the field synthesis until the visual core panel reads the medium from the
// parameters: the look taken from the visual settings and a steel plate on the bench.

#include "state/visual_settings.hpp"
#include "visual/core/conus.hpp"
#include "visual/core/field_record.hpp"

namespace qlr::visual {

/// The look fields the field synthesis reads, from the visual settings.
FieldLook field_look_of(const VisualSettings& settings) noexcept;

/// The cone view's settings, from the visual settings.
ConusLook conus_look_of(const VisualSettings& settings) noexcept;

/// A 30 cm steel plate, 1 mm thick, of `shape`, unturned, with water in the vessel.
FieldMedium steel_plate_medium(std::uint8_t shape) noexcept;

}  // namespace qlr::visual
