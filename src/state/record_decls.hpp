#pragma once
// The JSON declarations of the state records: one table per record, in key order, from which the
// compact and indented writers, the text reader and the value-tree reader all come. A field that may be
// absent takes the value a new record has, so a record's defaults and its absent-key values are one
// and the same. Include this where a record is embedded in another declared record; callers that only
// read and write whole records use state/records_json.hpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "state/host_snapshot.hpp"
#include "state/key_table.hpp"
#include "state/mod_routing.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

namespace state_json {

/// A field that takes, when absent, the value the member has in a new record.
template <typename R, typename M>
auto as_new(std::string_view key, M R::*member) {
  return json::defaulted(key, member, R{}.*member);
}
/// The same with a codec of its own.
template <typename C, typename R, typename M>
auto as_new(std::string_view key, M R::*member) {
  return json::defaulted<C>(key, member, R{}.*member);
}

/// A field read in the usual form of `Raw` and then turned into its member by `convert`; written as the
/// member is.
template <typename Raw, typename M, void (*convert)(const Raw&, M&)>
struct ConvertingCodec {
  static void write(json::Writer& w, const M& v) { json::write_json(w, v); }
  static bool read(const json::Value& v, M& out, std::string& error) {
    Raw raw{};
    if (!json::read_json(v, raw, error)) return false;
    convert(raw, out);
    return true;
  }
  static bool read(json::TextReader& r, M& out) {
    Raw raw{};
    if (!json::read_json(r, raw)) return false;
    convert(raw, out);
    return true;
  }
};

/// Completes each of four key lists of any length to a table of 128 keys.
void complete_key_tables(const std::array<std::vector<double>, OSC_COUNT>& lists,
                         std::array<KeyTable, OSC_COUNT>& out);
/// Fills the route table from a list of any length: the first 64 routes, then default routes.
void fill_mod_matrix(const std::vector<ModRouting>& routes, ModMatrix& out);

/// The four key tables: exactly four lists of numbers, each of any length and completed to 128 keys.
using KeyTablesCodec = ConvertingCodec<std::array<std::vector<double>, OSC_COUNT>,
                                       std::array<KeyTable, OSC_COUNT>, complete_key_tables>;

/// The route table: a list of routes of any length, every one read; the first 64 fill the slots and the
/// slots it leaves open keep the default route.
using ModMatrixCodec = ConvertingCodec<std::vector<ModRouting>, ModMatrix, fill_mod_matrix>;

/// The per-key override map: member names are key numbers 0 to 255 in decimal, values sets of four
/// oscillator records. A key named twice keeps its later set.
struct CustomKeysCodec {
  /// The key number a member name stands for, or the error text that refuses it.
  static bool parse_key(std::string_view name, std::uint8_t& key, std::string& error);
  static void write(json::Writer& w, const CustomKeys& v);
  static bool read(const json::Value& v, CustomKeys& out, std::string& error);
  static bool read(json::TextReader& r, CustomKeys& out);
};

}  // namespace state_json

constexpr auto json_enum(json::Tag<ChannelTarget>) { return CHANNEL_TARGET_NAMES; }
constexpr auto json_enum(json::Tag<CymaticsSource>) { return CYMATICS_SOURCE_NAMES; }
constexpr auto json_enum(json::Tag<FollowMode>) { return FOLLOW_MODE_NAMES; }
constexpr auto json_enum(json::Tag<MathOp>) { return MATH_OP_NAMES; }

inline auto json_record(json::Tag<FollowConfig>) {
  using json::required;
  using R = FollowConfig;
  return json::record("FollowConfig", required("mode", &R::mode), required("target", &R::target),
                      required("math_op", &R::math_op), required("math_constant", &R::math_constant),
                      required("ratio_num", &R::ratio_num), required("ratio_den", &R::ratio_den),
                      required("bwe_delta_hz", &R::bwe_delta_hz));
}

inline auto json_record(json::Tag<OscConfig>) {
  using json::required, json::nullable, state_json::as_new;
  using R = OscConfig;
  return json::record("OscConfig", required("enabled", &R::enabled), required("gain", &R::gain),
                      required("pan", &R::pan), required("phase", &R::phase),
                      required("phase_target", &R::phase_target), required("delay", &R::delay),
                      as_new("delay_r", &R::delay_r), as_new("delay_linked", &R::delay_linked),
                      required("wavetable_idx", &R::wavetable_idx), required("octave", &R::octave),
                      required("fine_tuning", &R::fine_tuning), required("pitch_offset", &R::pitch_offset),
                      required("follow", &R::follow), required("cymatics_source", &R::cymatics_source),
                      nullable("frequency_override", &R::frequency_override), as_new("fixed", &R::fixed),
                      as_new("unison_voices", &R::unison_voices), as_new("unison_detune", &R::unison_detune),
                      as_new("unison_spread", &R::unison_spread), as_new("wt_pos", &R::wt_pos),
                      as_new("osc_mod_mode", &R::osc_mod_mode), as_new("osc_mod_amount", &R::osc_mod_amount),
                      as_new("osc_mod_bypass", &R::osc_mod_bypass), as_new("env_src", &R::env_src));
}

inline auto json_record(json::Tag<ModRouting>) {
  using json::required, state_json::as_new;
  using R = ModRouting;
  return json::record("ModRouting", required("source", &R::source), required("dest", &R::dest),
                      required("depth", &R::depth), as_new("enabled", &R::enabled), as_new("pol", &R::pol));
}

inline auto json_record(json::Tag<QuilloraState>) {
  using json::required, state_json::as_new, state_json::KeyTablesCodec, state_json::ModMatrixCodec,
      state_json::CustomKeysCodec;
  using R = QuilloraState;
  return json::record(
      "QuilloraState", required("quick", &R::quick), as_new<CustomKeysCodec>("custom_keys", &R::custom_keys),
      required<KeyTablesCodec>("tuning", &R::tuning), required("base_freq", &R::base_freq),
      required("base_note", &R::base_note), as_new("custom_wavetables", &R::custom_wavetables),
      as_new("custom_wavetable_names", &R::custom_wavetable_names),
      as_new("custom_wavetable_paths", &R::custom_wavetable_paths),
      as_new<ModMatrixCodec>("mod_matrix", &R::mod_matrix), as_new("tuning_label", &R::tuning_label),
      as_new("lfo_mode", &R::lfo_mode), as_new("lfo_wavetables", &R::lfo_wavetables),
      as_new("lfo_wavetable_names", &R::lfo_wavetable_names),
      as_new("lfo_wavetable_paths", &R::lfo_wavetable_paths));
}

inline auto json_record(json::Tag<VisualSettings>) {
  using json::required, state_json::as_new;
  using R = VisualSettings;
  return json::record(
      "VisualSettings", required("lissajous_color", &R::lissajous_color),
      required("lissajous_thickness", &R::lissajous_thickness),
      required("lissajous_glow", &R::lissajous_glow),
      as_new("lissajous_persistence", &R::lissajous_persistence), required("sand_tint", &R::sand_tint),
      required("liquid_tint", &R::liquid_tint), required("caustics", &R::caustics),
      required("exposure", &R::exposure), required("plate_brightness", &R::plate_brightness),
      as_new("liquid_light", &R::liquid_light), as_new("specular", &R::specular),
      as_new("light_pos", &R::light_pos), as_new("photo_mode", &R::photo_mode),
      as_new("show_dial", &R::show_dial), as_new("show_readout", &R::show_readout),
      as_new("show_geometry", &R::show_geometry), as_new("max_sand_size_cm", &R::max_sand_size_cm),
      as_new("max_liquid_size_cm", &R::max_liquid_size_cm), as_new("sand_amount", &R::sand_amount),
      as_new("multi_tone_morph", &R::multi_tone_morph), as_new("liquid_detail", &R::liquid_detail),
      as_new("conus_free_k", &R::conus_free_k), as_new("conus_use_free", &R::conus_use_free),
      as_new("conus_directrix", &R::conus_directrix), as_new("conus_rays", &R::conus_rays));
}

inline auto json_record(json::Tag<ViewSnapshot>) {
  using json::required, state_json::as_new;
  using R = ViewSnapshot;
  return json::record("ViewSnapshot", required("lissajous_mode", &R::lissajous_mode),
                      required("yaw", &R::yaw), required("pitch", &R::pitch), required("zoom", &R::zoom),
                      required("roll", &R::roll), as_new("conus", &R::conus));
}

inline auto json_record(json::Tag<LfoSnapshot>) {
  using json::required, state_json::as_new;
  using R = LfoSnapshot;
  return json::record("LfoSnapshot", as_new("on", &R::on), required("shape", &R::shape),
                      required("rate_hz", &R::rate_hz), as_new("sync", &R::sync), as_new("num", &R::num),
                      as_new("den", &R::den), as_new("note", &R::note), as_new("phase", &R::phase),
                      as_new("retrig", &R::retrig), as_new("invert", &R::invert));
}

inline auto json_record(json::Tag<EnvSnapshot>) {
  using json::required, state_json::as_new;
  using R = EnvSnapshot;
  return json::record("EnvSnapshot", as_new("on", &R::on), required("attack_ms", &R::attack_ms),
                      required("decay_ms", &R::decay_ms), required("sustain", &R::sustain),
                      required("release_ms", &R::release_ms), as_new("curve_a", &R::curve_a),
                      as_new("curve_d", &R::curve_d), as_new("curve_r", &R::curve_r));
}

inline auto json_record(json::Tag<MotusSnapshot>) {
  using state_json::as_new;
  using R = MotusSnapshot;
  return json::record(
      "MotusSnapshot", as_new("lfo", &R::lfo), as_new("env", &R::env), as_new("filter_on", &R::filter_on),
      as_new("filter_kind", &R::filter_kind), as_new("filter_cutoff", &R::filter_cutoff),
      as_new("filter_res", &R::filter_res), as_new("chorus_on", &R::chorus_on),
      as_new("chorus_pre_visuals", &R::chorus_pre_visuals), as_new("chorus_rate", &R::chorus_rate),
      as_new("chorus_depth", &R::chorus_depth), as_new("chorus_mix", &R::chorus_mix));
}

inline auto json_record(json::Tag<ReverbSnapshot>) {
  using json::required, state_json::as_new;
  using R = ReverbSnapshot;
  return json::record("ReverbSnapshot", as_new("on", &R::on), required("size", &R::size),
                      required("damp", &R::damp), required("width", &R::width), required("mix", &R::mix),
                      as_new("predelay_ms", &R::predelay_ms), as_new("movement", &R::movement),
                      as_new("lowcut_hz", &R::lowcut_hz), as_new("pre_visuals", &R::pre_visuals));
}

inline auto json_record(json::Tag<DelaySnapshot>) {
  using json::required, state_json::as_new;
  using R = DelaySnapshot;
  return json::record(
      "DelaySnapshot", as_new("on", &R::on), required("mix", &R::mix), required("time_ms", &R::time_ms),
      as_new("sync", &R::sync), as_new("den", &R::den), as_new("note", &R::note),
      required("feedback", &R::feedback), as_new("pingpong", &R::pingpong), as_new("width", &R::width),
      as_new("offset", &R::offset), as_new("color", &R::color), as_new("diffusion", &R::diffusion),
      as_new("freeze", &R::freeze), as_new("duck", &R::duck), as_new("mod_rate", &R::mod_rate),
      as_new("mod_depth", &R::mod_depth), as_new("inertia", &R::inertia), as_new("repitch", &R::repitch),
      as_new("pre_visuals", &R::pre_visuals));
}

inline auto json_record(json::Tag<HostSnapshot>) {
  using json::required, state_json::as_new;
  using R = HostSnapshot;
  return json::record(
      "HostSnapshot", required("fixed_mode", &R::fixed_mode), required("meta_mode", &R::meta_mode),
      required("substance", &R::substance), required("plate_shape", &R::plate_shape),
      required("container_shape", &R::container_shape), required("sand_size", &R::sand_size),
      required("liquid_size", &R::liquid_size), required("membrane_density", &R::membrane_density),
      required("membrane_thickness", &R::membrane_thickness),
      required("membrane_tension", &R::membrane_tension),
      as_new("membrane_elasticity", &R::membrane_elasticity), required("liquid_density", &R::liquid_density),
      required("liquid_viscosity", &R::liquid_viscosity),
      as_new("liquid_surface_tension", &R::liquid_surface_tension),
      as_new("liquid_refraction_index", &R::liquid_refraction_index),
      required("liquid_depth", &R::liquid_depth), as_new("motus", &R::motus), as_new("reverb", &R::reverb),
      as_new("delay", &R::delay), as_new("plate_rotation", &R::plate_rotation),
      as_new("liquid_engine", &R::liquid_engine), as_new("liquid_rheology", &R::liquid_rheology),
      as_new("plate_rig", &R::plate_rig), as_new("excite_x", &R::excite_x), as_new("excite_y", &R::excite_y),
      as_new("excite_focus", &R::excite_focus), as_new("view", &R::view));
}

}  // namespace qlr
