#pragma once
// JSON forms of the state records: the compact form the host stores in its project ("plugin-state",
// "visual-settings"), the indented form of files, the reader straight from JSON text and the reader
// from a parsed value tree. Every reader takes a record in object form or in array form (field values
// in key order) and returns the whole record or one error text; text reader errors end with
// " at line L column C", value-tree errors carry no position. Writers cannot fail; a number that is not
// finite is written as null, which no reader takes back into a number field, so callers that take
// records from outside input check them with first_non_finite_field before they keep them.
// Every function here is [thread-safe]: it touches only its arguments.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "state/host_snapshot.hpp"
#include "state/mod_routing.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

namespace json {
class Value;
class Writer;
}  // namespace json

// Each *_compact writer appends to `out`; each *_pretty writer writes one value at the writer's
// current nesting depth. Each *_field_index answers a key's field number in key order for an exact
// match, and the field count for any other key.

// Engine state: "plugin-state" and a preset's `engine`.
void write_engine_state_compact(const QuilloraState& state, std::string& out);
void write_engine_state_pretty(const QuilloraState& state, json::Writer& w);
/// One record in object or array form; only white space may follow it.
Result<QuilloraState> read_engine_state_text(std::string_view text);
/// An object node in object form, an array node in array form; any other node is refused.
Result<QuilloraState> read_engine_state_value(const json::Value& v);
std::size_t engine_state_field_index(std::string_view key) noexcept;

// Oscillator settings, frequency following and modulation routes, the parts of an engine state.
void write_osc_config_compact(const OscConfig& osc, std::string& out);
void write_osc_config_pretty(const OscConfig& osc, json::Writer& w);
Result<OscConfig> read_osc_config_text(std::string_view text);
Result<OscConfig> read_osc_config_value(const json::Value& v);
std::size_t osc_config_field_index(std::string_view key) noexcept;

void write_follow_config_compact(const FollowConfig& follow, std::string& out);
void write_follow_config_pretty(const FollowConfig& follow, json::Writer& w);
Result<FollowConfig> read_follow_config_text(std::string_view text);
Result<FollowConfig> read_follow_config_value(const json::Value& v);
std::size_t follow_config_field_index(std::string_view key) noexcept;

void write_mod_routing_compact(const ModRouting& route, std::string& out);
void write_mod_routing_pretty(const ModRouting& route, json::Writer& w);
Result<ModRouting> read_mod_routing_text(std::string_view text);
Result<ModRouting> read_mod_routing_value(const json::Value& v);
std::size_t mod_routing_field_index(std::string_view key) noexcept;

// Visual settings: "visual-settings", a preset's `visual` and the look records of a take.
void write_visual_settings_compact(const VisualSettings& look, std::string& out);
void write_visual_settings_pretty(const VisualSettings& look, json::Writer& w);
Result<VisualSettings> read_visual_settings_text(std::string_view text);
/// The same rules for the bytes of a take's stored look; key names must be valid UTF-8.
Result<VisualSettings> read_visual_settings_take(std::string_view bytes);
Result<VisualSettings> read_visual_settings_value(const json::Value& v);
std::size_t visual_settings_field_index(std::string_view key) noexcept;

// Host snapshot and its parts: a preset's `host`, indented form only.
void write_host_snapshot_pretty(const HostSnapshot& host, json::Writer& w);
void write_view_snapshot_pretty(const ViewSnapshot& view, json::Writer& w);
void write_motus_snapshot_pretty(const MotusSnapshot& motus, json::Writer& w);
void write_lfo_snapshot_pretty(const LfoSnapshot& lfo, json::Writer& w);
void write_env_snapshot_pretty(const EnvSnapshot& env, json::Writer& w);
void write_reverb_snapshot_pretty(const ReverbSnapshot& reverb, json::Writer& w);
void write_delay_snapshot_pretty(const DelaySnapshot& delay, json::Writer& w);
Result<HostSnapshot> read_host_snapshot_value(const json::Value& v);
Result<ViewSnapshot> read_view_snapshot_value(const json::Value& v);
Result<MotusSnapshot> read_motus_snapshot_value(const json::Value& v);
Result<LfoSnapshot> read_lfo_snapshot_value(const json::Value& v);
Result<EnvSnapshot> read_env_snapshot_value(const json::Value& v);
Result<ReverbSnapshot> read_reverb_snapshot_value(const json::Value& v);
Result<DelaySnapshot> read_delay_snapshot_value(const json::Value& v);
std::size_t host_snapshot_field_index(std::string_view key) noexcept;
std::size_t view_snapshot_field_index(std::string_view key) noexcept;
std::size_t motus_snapshot_field_index(std::string_view key) noexcept;
std::size_t lfo_snapshot_field_index(std::string_view key) noexcept;
std::size_t env_snapshot_field_index(std::string_view key) noexcept;
std::size_t reverb_snapshot_field_index(std::string_view key) noexcept;
std::size_t delay_snapshot_field_index(std::string_view key) noexcept;

/// The key of the first field that holds a NaN or an infinity anywhere inside it, or nothing. Such a
/// record is written with null in place of the number and then cannot be read back.
std::optional<std::string_view> first_non_finite_field(const QuilloraState& state);
std::optional<std::string_view> first_non_finite_field(const VisualSettings& look);
std::optional<std::string_view> first_non_finite_field(const HostSnapshot& host);

/// Puts its default in place of every number that is not finite (a number beyond a 32-bit float's
/// range reads as an infinity): the field's default, the default record's entry for list and key-table
/// entries, none for an optional number. Answers the keys of the fields that held one, in key order, so
/// a record from outside input keeps everything else and can be saved again.
std::vector<std::string_view> restore_non_finite_fields(QuilloraState& state);
std::vector<std::string_view> restore_non_finite_fields(VisualSettings& look);
std::vector<std::string_view> restore_non_finite_fields(HostSnapshot& host);

}  // namespace qlr
