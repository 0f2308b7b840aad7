#pragma once
// Media shared by the visual core tests.

#include <cmath>
#include <cstring>

#include "visual/core/field_record.hpp"

namespace qlr::visual::test {

/// A 30 cm steel plate, 1 mm thick, under a light tension.
inline FieldMedium steel_plate(std::uint8_t shape, bool free_edge = false) {
  FieldMedium m;
  m.plate_size = 0.3f;
  m.plate_density = 7850.0f;
  m.plate_thickness = 0.001f;
  m.tension = 50.0f;
  m.youngs_modulus = 2e11f;
  m.liquid_density = 1000.0f;
  m.viscosity = 0.001f;
  m.surface_tension = 0.072f;
  m.refractive_index = 1.333f;
  m.liquid_depth = 0.01f;
  m.plate_shape = shape;
  m.vessel_shape = shape;
  m.free_edge = free_edge ? 1 : 0;
  return m;
}

/// A membrane without bending stiffness: its modes are the textbook ones of wave speed √(T/ρh).
inline FieldMedium membrane(std::uint8_t shape) {
  FieldMedium m = steel_plate(shape);
  m.youngs_modulus = 0.0f;
  m.plate_density = 1000.0f;
  m.plate_thickness = 0.0005f;
  m.tension = 800.0f;
  return m;
}

/// 20 cm of water, 1 cm deep.
inline FieldMedium water(std::uint8_t vessel, bool figura = false) {
  FieldMedium m = steel_plate(SHAPE_CIRCLE);
  m.plate_size = 0.2f;
  m.vessel_shape = vessel;
  m.liquid = 1;
  m.figura = figura ? 1 : 0;
  return m;
}

/// Every float of a record (all but the four leading integers) is finite.
inline bool all_finite(const FieldUniforms& u) {
  constexpr std::size_t first = 16;
  for (std::size_t off = first; off < sizeof(FieldUniforms); off += 4) {
    float f;
    std::memcpy(&f, reinterpret_cast<const unsigned char*>(&u) + off, 4);
    if (!std::isfinite(f)) return false;
  }
  return true;
}

}  // namespace qlr::visual::test
