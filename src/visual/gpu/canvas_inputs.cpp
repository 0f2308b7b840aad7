/*
 * Translates the visual settings into the look records of the field synthesis and the cone view,
 * and builds a fixed steel plate medium. The functions keep no state and do not depend on one
 * another.
 */
#include "visual/gpu/canvas_inputs.hpp"

namespace qlr::visual {

FieldLook field_look_of(const VisualSettings& settings) noexcept {
  // Starts from the defaults of FieldLook, so any field not assigned below keeps its default.
  FieldLook look;
  look.key_light_x = settings.light_pos[0];
  look.key_light_y = settings.light_pos[1];
  look.sand_color = settings.sand_tint;
  look.fluid_color = settings.liquid_tint;
  look.caustics = settings.caustics;
  look.exposure = settings.exposure;
  look.plate_brightness = settings.plate_brightness;
  look.light_color = settings.liquid_light;
  look.specular_gain = settings.specular;
  look.micro_detail = settings.liquid_detail;
  look.photo_look = settings.photo_mode ? 1 : 0;
  look.morph = settings.multi_tone_morph ? 1 : 0;
  return look;
}

ConusLook conus_look_of(const VisualSettings& settings) noexcept {
  return {.directrix = settings.conus_directrix,
          .rays = settings.conus_rays,
          .use_free = settings.conus_use_free,
          .free_k = settings.conus_free_k};
}

// Values are in SI units. The areal density is 7850 · 0.001 = 7.85 kg/m², which with the tension
// of 800 gives a PlateModel wave speed of √(800 / 7.85) ≈ 10.1 m/s.
FieldMedium steel_plate_medium(std::uint8_t shape) noexcept {
  FieldMedium m;
  m.plate_size = 0.3f;
  m.plate_density = 7850.0f;
  m.plate_thickness = 0.001f;
  m.tension = 800.0f;
  m.youngs_modulus = 2e11f;
  m.liquid_density = 1000.0f;
  m.viscosity = 0.001f;
  m.surface_tension = 0.072f;
  m.refractive_index = 1.333f;
  m.liquid_depth = 0.01f;
  // Plate and vessel share one shape code, so sand and liquid get the same outline.
  m.plate_shape = shape;
  m.vessel_shape = shape;
  return m;
}

}  // namespace qlr::visual
