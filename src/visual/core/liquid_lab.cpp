/*
 * Converts the lab settings between JSON and their struct and guards the one instance the process
 * shares. A preset is merged into that instance under the lock, while saving takes a locked copy
 * first and builds the JSON from it afterwards. Range limits are applied on reading only. Reader
 * and writer list their keys separately, so a new setting needs an entry with the same key in
 * both.
 */
#include "visual/core/liquid_lab.hpp"

#include <mutex>
#include <string>
#include <string_view>

#include "common/numeric.hpp"

namespace qlr::visual {

namespace {

std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference without locking, so the caller must hold settings_mutex() for as long
// as it uses it.
LiquidLabSettings& process_settings() {
  static LiquidLabSettings s;
  return s;
}

// The result points into obj and must not outlive it. Null stands for both an absent key and a
// value that is not a string.
const std::string* string_member(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

/// Takes a non-negative integer key: values in [lo, hi] are kept, other non-negative integers become 0.
void read_choice(const json::Value& obj, std::string_view key, std::uint32_t lo, std::uint32_t hi,
                 std::uint32_t& field) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || v->kind() != json::Value::Kind::UInt) return;
  const std::uint64_t u = v->as_uint();
  // The range is tested on the 64-bit value before narrowing; otherwise 2^32 + 1 would wrap to 1
  // and pass as a valid choice.
  field = u >= lo && u <= hi ? static_cast<std::uint32_t>(u) : 0u;
}

float clamp_number(const json::Value& v, float lo, float hi) {
  // Rounding to float comes before the clamp, so rounding cannot push the result past a limit. A
  // dispersion of 2.0 becomes 0.08.
  return safe_clamp(nearest_f32(v.as_double()), lo, hi);
}

void read_float(const json::Value& obj, std::string_view key, float lo, float hi, float& field) {
  const json::Value* v = obj.find(key);
  if (v != nullptr && v->is_number()) field = clamp_number(*v, lo, hi);
}

// Widening a float to double is exact, so converting the number back gives the same 32-bit value.
json::Value number(float f) { return json::Value::floating(static_cast<double>(f)); }

}  // namespace

// This merges and does not reset: an object holding only "bloom" keeps the pattern that was set
// before it. A caller that wants a clean state must start from a default-constructed struct.
void read_liquid_lab_json(const json::Value& value, LiquidLabSettings& s) {
  if (!value.is_object()) return;
  // Text keys have no "unknown" case. Any string other than "legacy" turns legacy off, and an
  // unrecognised engine or look selects Inherit instead of keeping the earlier value.
  if (const std::string* a = string_member(value, "approach")) s.legacy = *a == "legacy";
  if (const std::string* e = string_member(value, "engine")) {
    s.engine = *e == "natura"   ? LiquidEngine::Natura
               : *e == "figura" ? LiquidEngine::Figura
                                : LiquidEngine::Inherit;
  }
  if (const std::string* l = string_member(value, "look")) {
    s.look = *l == "classic" ? LiquidLook::Classic : *l == "photo" ? LiquidLook::Photo : LiquidLook::Inherit;
  }
  read_choice(value, "pattern", 1, 5, s.pattern);
  read_choice(value, "optics", 1, 2, s.optics);
  read_choice(value, "intent", 1, 2, s.intent);
  read_choice(value, "quality", 1, 2, s.quality);
  read_choice(value, "reference", 1, 8, s.reference);
  read_float(value, "dispersion", 0.0f, 0.08f, s.dispersion);
  read_float(value, "persistence", 0.0f, 0.985f, s.persistence);
  read_float(value, "ripple_strength", 0.0f, 1.5f, s.ripple_strength);
  read_float(value, "source_blur", 0.0f, 1.0f, s.source_blur);
  read_float(value, "strobe_hz", 1.0f, 30.0f, s.strobe_hz);
  read_float(value, "vessel_fidelity", 0.0f, 1.0f, s.vessel_fidelity);
  read_float(value, "boundary_loss", 0.0f, 1.0f, s.boundary_loss);
  read_float(value, "nonlinearity", 0.0f, 1.0f, s.nonlinearity);
  read_float(value, "streaming", 0.0f, 1.0f, s.streaming);
  read_float(value, "multi_ring", 0.0f, 1.0f, s.multi_ring);
  read_float(value, "contact_angle", 0.0f, 1.0f, s.contact_angle);
  read_float(value, "topology", 0.0f, 1.0f, s.topology);
  read_float(value, "suspension_concentration", 0.0f, 1.0f, s.suspension_concentration);
  read_float(value, "light_size", 0.0f, 1.0f, s.light_size);
  read_float(value, "aperture", 0.0f, 1.0f, s.aperture);
  read_float(value, "focus", 0.0f, 1.0f, s.focus);
  read_float(value, "bloom", 0.0f, 1.0f, s.bloom);
  read_float(value, "spectral", 0.0f, 1.0f, s.spectral);
  read_float(value, "calibration_strength", 0.0f, 1.0f, s.calibration_strength);
  read_float(value, "reference_scale", 0.0f, 1.0f, s.reference_scale);
  read_float(value, "reference_order", 0.0f, 24.0f, s.reference_order);
  read_float(value, "reference_defect", 0.0f, 1.0f, s.reference_defect);
  if (const json::Value* tint = value.find("reference_tint"); tint != nullptr && tint->is_array()) {
    const json::Value::Array& items = tint->as_array();
    // An array of any other length is ignored as a whole, but within a triple each component
    // stands alone: [0.2, "x", 2] sets the first to 0.2, keeps the second and clamps the third to
    // 1.
    if (items.size() == 3) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (items[i].is_number()) s.reference_tint[i] = clamp_number(items[i], 0.0f, 1.0f);
      }
    }
  }
}

json::Value liquid_lab_to_json_tint(const std::array<float, 3>& tint) {
  return json::Value(json::Value::Array{number(tint[0]), number(tint[1]), number(tint[2])});
}

json::Value liquid_lab_json(const LiquidLabSettings& s) {
  // Choices go out as unsigned integers because read_choice ignores every other kind of number;
  // sending them through number() would break the round trip.
  auto choice = [](std::uint32_t u) { return json::Value::uint(u); };
  // These spellings must match the strings compared in read_liquid_lab_json, where an unmatched
  // one silently becomes Inherit.
  const char* engine = s.engine == LiquidEngine::Natura   ? "natura"
                       : s.engine == LiquidEngine::Figura ? "figura"
                                                          : "inherit";
  const char* look = s.look == LiquidLook::Classic ? "classic"
                     : s.look == LiquidLook::Photo ? "photo"
                                                   : "inherit";
  return json::Value::object({
      {"approach", json::Value(s.legacy ? "legacy" : "next")},
      {"engine", json::Value(engine)},
      {"look", json::Value(look)},
      {"pattern", choice(s.pattern)},
      {"optics", choice(s.optics)},
      {"intent", choice(s.intent)},
      {"quality", choice(s.quality)},
      {"reference", choice(s.reference)},
      {"dispersion", number(s.dispersion)},
      {"persistence", number(s.persistence)},
      {"ripple_strength", number(s.ripple_strength)},
      {"source_blur", number(s.source_blur)},
      {"strobe_hz", number(s.strobe_hz)},
      {"vessel_fidelity", number(s.vessel_fidelity)},
      {"boundary_loss", number(s.boundary_loss)},
      {"nonlinearity", number(s.nonlinearity)},
      {"streaming", number(s.streaming)},
      {"multi_ring", number(s.multi_ring)},
      {"contact_angle", number(s.contact_angle)},
      {"topology", number(s.topology)},
      {"suspension_concentration", number(s.suspension_concentration)},
      {"light_size", number(s.light_size)},
      {"aperture", number(s.aperture)},
      {"focus", number(s.focus)},
      {"bloom", number(s.bloom)},
      {"spectral", number(s.spectral)},
      {"calibration_strength", number(s.calibration_strength)},
      {"reference_scale", number(s.reference_scale)},
      {"reference_order", number(s.reference_order)},
      {"reference_defect", number(s.reference_defect)},
      {"reference_tint", liquid_lab_to_json_tint(s.reference_tint)},
  });
}

void apply_liquid_lab_json(const json::Value& value) {
  std::lock_guard lock(settings_mutex());
  // The mutex is not recursive, so nothing called while merging may come back to
  // liquid_lab_settings() or apply_liquid_lab_json().
  read_liquid_lab_json(value, process_settings());
}

LiquidLabSettings liquid_lab_settings() {
  std::lock_guard lock(settings_mutex());
  // The returned copy is made before the guard is destroyed, so it cannot mix fields from two
  // presets.
  return process_settings();
}

// The lock is already released when the JSON is built, so its allocations do not hold up other
// threads.
json::Value build_liquid_lab_json() { return liquid_lab_json(liquid_lab_settings()); }

}  // namespace qlr::visual
