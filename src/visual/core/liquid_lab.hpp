#pragma once
// The liquid-lab settings: fine controls of the liquid simulation (solver approach and engine, look,
// reference pattern and its calibration, camera optics and physical refinements).
//
// One instance lives for the process behind a mutex, so every editor of one process shares it. It
// starts at the defaults below, changes only when a loaded preset's `liquid_lab` object is applied,
// is written into every saved preset and is copied once per frame by the canvas. The audio thread
// never touches it.

#include <array>
#include <cstdint>

#include "json/value.hpp"

namespace qlr::visual {

enum class LiquidEngine : std::uint8_t { Inherit = 0, Natura = 1, Figura = 2 };
enum class LiquidLook : std::uint8_t { Inherit = 0, Classic = 1, Photo = 2 };

/// The settings in key order, with their process-start defaults.
struct LiquidLabSettings {
  bool legacy = false;  ///< approach: "legacy" or "next"
  LiquidEngine engine = LiquidEngine::Inherit;
  LiquidLook look = LiquidLook::Inherit;
  std::uint32_t pattern = 0;    ///< 1 automatic, 2/3/4 the 8-, 10-, 12-fold references, 5 travelling front
  std::uint32_t optics = 0;     ///< 0 short shutter, 1 stroboscope, 2 long persistence
  std::uint32_t intent = 0;     ///< 0..2
  std::uint32_t quality = 0;    ///< 0..2; 2 selects the wide caustic filter
  std::uint32_t reference = 0;  ///< 0..8
  float dispersion = 0.0f;
  float persistence = 0.88f;
  float ripple_strength = 0.72f;
  float source_blur = 0.35f;
  float strobe_hz = 12.0f;
  float vessel_fidelity = 0.35f;
  float boundary_loss = 0.08f;
  float nonlinearity = 0.18f;
  float streaming = 0.05f;
  float multi_ring = 0.0f;
  float contact_angle = 0.5f;
  float topology = 0.0f;
  float suspension_concentration = 0.0f;
  float light_size = 0.35f;
  float aperture = 0.28f;
  float focus = 0.7f;
  float bloom = 0.1f;
  float spectral = 0.1f;
  float calibration_strength = 0.0f;
  float reference_scale = 0.5f;
  float reference_order = 0.0f;
  float reference_defect = 0.0f;
  std::array<float, 3> reference_tint{1.0f, 1.0f, 1.0f};

  bool operator==(const LiquidLabSettings&) const = default;
};

/// Applies every recognised key of a `liquid_lab` object onto `settings`, range-checked and clamped;
/// absent keys and values of another JSON type leave their field. A non-object changes nothing.
/// [thread-safe]: touches only its arguments.
void read_liquid_lab_json(const json::Value& value, LiquidLabSettings& settings);

/// The `liquid_lab` object of `settings` (31 keys). [thread-safe]
json::Value liquid_lab_json(const LiquidLabSettings& settings);

/// A colour as a JSON array of three numbers holding the 32-bit values. [thread-safe]
json::Value liquid_lab_to_json_tint(const std::array<float, 3>& tint);

/// Applies a preset's `liquid_lab` object to the process-wide settings, all under one lock so that a
/// reader sees either the old or the new settings. [thread-safe]
void apply_liquid_lab_json(const json::Value& value);

/// The `liquid_lab` object of the current process-wide settings, built from a copy. [thread-safe]
json::Value build_liquid_lab_json();

/// A copy of the process-wide settings, taken under the lock. [thread-safe]
LiquidLabSettings liquid_lab_settings();

}  // namespace qlr::visual
