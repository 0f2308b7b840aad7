#pragma once
// Helpers for the JSON tests of the state records: both readers run on the same text, and small edits
// of a JSON text (drop a key, set a key) build the cases from one valid base.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"
#include "state/record_decls.hpp"
#include "state/records_json.hpp"

namespace qlr::testing {

/// The reader pair of a record: straight from text and from a value tree.
template <typename T>
struct Io {
  static Result<T> text(std::string_view s) { return json::from_json_text<T>(s); }
  static Result<T> value(const json::Value& v) { return json::from_json_value<T>(v); }
};
template <>
struct Io<QuilloraState> {
  static Result<QuilloraState> text(std::string_view s) { return read_engine_state_text(s); }
  static Result<QuilloraState> value(const json::Value& v) { return read_engine_state_value(v); }
};
template <>
struct Io<OscConfig> {
  static Result<OscConfig> text(std::string_view s) { return read_osc_config_text(s); }
  static Result<OscConfig> value(const json::Value& v) { return read_osc_config_value(v); }
};
template <>
struct Io<FollowConfig> {
  static Result<FollowConfig> text(std::string_view s) { return read_follow_config_text(s); }
  static Result<FollowConfig> value(const json::Value& v) { return read_follow_config_value(v); }
};
template <>
struct Io<ModRouting> {
  static Result<ModRouting> text(std::string_view s) { return read_mod_routing_text(s); }
  static Result<ModRouting> value(const json::Value& v) { return read_mod_routing_value(v); }
};
template <>
struct Io<VisualSettings> {
  static Result<VisualSettings> text(std::string_view s) { return read_visual_settings_text(s); }
  static Result<VisualSettings> value(const json::Value& v) { return read_visual_settings_value(v); }
};
template <>
struct Io<HostSnapshot> {
  static Result<HostSnapshot> text(std::string_view s) { return json::from_json_text<HostSnapshot>(s); }
  static Result<HostSnapshot> value(const json::Value& v) { return read_host_snapshot_value(v); }
};

/// An error text without the " at line L column C" that the text reader adds.
inline std::string without_position(std::string error) {
  const auto at = error.rfind(" at line ");
  if (at != std::string::npos) error.resize(at);
  return error;
}

inline json::Value parse(std::string_view text) {
  Result<json::Value> tree = json::parse_json_value_text(text);
  EXPECT_TRUE(tree.ok()) << text << ": " << (tree.ok() ? "" : tree.error());
  return tree.ok() ? std::move(tree.value()) : json::Value{};
}

/// The text with the given keys of its top-level object set (a value text) or dropped (nullptr).
inline std::string edit(std::string_view base,
                        std::initializer_list<std::pair<const char*, const char*>> changes) {
  json::Value v = parse(base);
  for (const auto& [key, value] : changes) {
    if (value) {
      v.set(key, parse(value));
    } else {
      v.erase(key);
    }
  }
  return json::write_value(v, json::Style::Compact);
}

/// Reads the text with both readers; they must agree. Returns the error text (without position), or
/// "" when both read, storing the record in `out`.
template <typename T>
std::string read_both(std::string_view text, T* out = nullptr) {
  Result<T> from_text = Io<T>::text(text);
  Result<T> from_tree = Io<T>::value(parse(text));
  const std::string e_text = from_text.ok() ? "" : without_position(from_text.error());
  const std::string e_tree = from_tree.ok() ? "" : from_tree.error();
  EXPECT_EQ(e_text, e_tree) << "the readers disagree on " << text;
  if (from_text.ok() && from_tree.ok()) {
    EXPECT_TRUE(from_text.value() == from_tree.value()) << "the readers read different records from " << text;
    if (out) *out = from_text.value();
  }
  return e_text;
}

/// A text and the error it fails with ("" = it reads).
struct ErrorCase {
  std::string name;
  std::string json;
  std::string error;
};

template <typename T>
void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const ErrorCase& c : cases) EXPECT_EQ(read_both<T>(c.json), c.error) << c.name;
}

/// Reads a text that must read, with both readers.
template <typename T>
T read_ok(std::string_view text) {
  T out{};
  EXPECT_EQ(read_both<T>(text, &out), "") << text;
  return out;
}

// Minimal valid texts: only the required keys.
inline constexpr std::string_view kFollow =
    R"({"mode":"None","target":-1,"math_op":"Add","math_constant":0,"ratio_num":1,"ratio_den":1,"bwe_delta_hz":0})";
inline const std::string kOsc =
    std::string(R"({"enabled":true,"gain":0.5,"pan":0,"phase":0,"phase_target":"Left","delay":0,)") +
    R"("wavetable_idx":0,"octave":0,"fine_tuning":0,"pitch_offset":0,"follow":)" + std::string(kFollow) +
    R"(,"cymatics_source":"Mix"})";
inline const std::string kOscSet = "[" + kOsc + "," + kOsc + "," + kOsc + "," + kOsc + "]";
inline const std::string kState =
    R"({"quick":)" + kOscSet + R"(,"tuning":[[],[],[],[]],"base_freq":432,"base_note":69})";
inline constexpr std::string_view kVisual =
    R"({"lissajous_color":[0.2,0.8,1],"lissajous_thickness":1.6,"lissajous_glow":0.5,"sand_tint":[0.9,0.855,0.74],)"
    R"("liquid_tint":[1,1,1],"caustics":0.37,"exposure":0.73,"plate_brightness":1})";
inline constexpr std::string_view kHost =
    R"({"fixed_mode":false,"meta_mode":true,"substance":1,"plate_shape":4,"container_shape":2,"sand_size":30,)"
    R"("liquid_size":20,"membrane_density":1200,"membrane_thickness":0.5,"membrane_tension":80,)"
    R"("liquid_density":1000,"liquid_viscosity":1,"liquid_depth":4})";

}  // namespace qlr::testing
