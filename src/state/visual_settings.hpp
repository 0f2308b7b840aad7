#pragma once
// The look of the visualisation: a plain record of 25 fields that owns nothing.
// Colours are linear RGB triples, red first, each component 0 to 1.

#include <array>
#include <cstdint>

namespace qlr {

using Rgb = std::array<float, 3>;

/// The look; default member values are the default record, which is also what an absent key reads as.
/// The readers store any value of the right type; drawing clamps where a range matters.
struct VisualSettings {
  Rgb lissajous_color{0.2f, 0.8f, 1.0f};
  float lissajous_thickness = 1.6f;    ///< stroke width in pixels, 0.3 to 8
  float lissajous_glow = 0.5f;         ///< 0 clean line, 1 fullest halo
  float lissajous_persistence = 0.4f;  ///< share of the previous trace kept, 0 to 0.95
  Rgb sand_tint{0.9f, 0.855f, 0.74f};
  Rgb liquid_tint{1.0f, 1.0f, 1.0f};
  float caustics = 0.37f;         ///< 0 to 2
  float exposure = 0.73f;         ///< 0.5 to 1.6
  float plate_brightness = 1.0f;  ///< 0 to 2
  Rgb liquid_light{1.0f, 1.0f, 1.0f};
  float specular = 0.67f;                         ///< 0 to 3
  std::array<float, 2> light_pos{-0.42f, -0.5f};  ///< X then Y, each -1 to 1
  bool photo_mode = true;                         ///< liquid style: false CLASSIC, true PHOTO
  bool show_dial = true;
  bool show_readout = true;
  bool show_geometry = false;
  float max_sand_size_cm = 100.0f;   ///< 20 to 100; below 6 acts as 6
  float max_liquid_size_cm = 50.0f;  ///< 20 to 50; below 6 acts as 6
  float sand_amount = 1.0f;          ///< 0.5 to 1.5
  bool multi_tone_morph = false;     ///< false PHYSICAL, true MORPH
  float liquid_detail = 0.0f;        ///< 0 to 1
  float conus_free_k = 2.0f;
  bool conus_use_free = false;
  std::uint8_t conus_directrix = 0;
  bool conus_rays = true;

  /// Field by field; floats compare as numbers, so a NaN never compares equal.
  bool operator==(const VisualSettings&) const = default;
};

}  // namespace qlr
