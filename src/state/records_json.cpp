/*
 * Converts the state records to and from JSON, and finds or replaces numbers in them that are not
 * finite. The public functions are thin: each fixes one record type and calls a template that
 * takes keys, members and their order from json::record_decl. Fields with rules of their own are
 * handled in state_json, where the custom-key map is read from a value tree or straight from text
 * and parse_key serves both. The two finiteness walks recurse by type, one only looking, the other
 * writing defaults in place. The readers do not run them, so that check is a separate call after a
 * read.
 */
#include "state/records_json.hpp"

#include <cmath>
#include <concepts>
#include <map>
#include <type_traits>

#include "common/number_text.hpp"
#include "state/record_decls.hpp"

namespace qlr {

// ---------------------------------------------------------------------------------------------------
// Fields with rules of their own

namespace state_json {

// Input and output have one slot per oscillator, so a table always lands at the index of its list.
// List lengths are not checked here; each list goes to key_table_complete as it is.
void complete_key_tables(const std::array<std::vector<double>, OSC_COUNT>& lists,
                         std::array<KeyTable, OSC_COUNT>& out) {
  for (std::size_t i = 0; i < OSC_COUNT; ++i) out[i] = key_table_complete(lists[i]);
}

// Resets the whole matrix first, so nothing of its former content survives a short list. With two
// routes, entries 0 and 1 come from the list and the rest stay default; routes from
// MOD_ROUTE_COUNT on are dropped without an error.
void fill_mod_matrix(const std::vector<ModRouting>& routes, ModMatrix& out) {
  out = mod_matrix_default();
  for (std::size_t i = 0; i < routes.size() && i < MOD_ROUTE_COUNT; ++i) out[i] = routes[i];
}

namespace {
constexpr std::string_view kExpectedNumericKey = "invalid value: expected key to be a number in quotes";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

// A member name is read as a JSON number: it must start like one and be nothing else, a malformed
// number fails as the number reader does, and the number must then fit an unsigned 8-bit field.
bool CustomKeysCodec::parse_key(std::string_view name, std::uint8_t& key, std::string& error) {
  // The empty test must come first, since name[0] is read right after it. Names such as "abc",
  // "+5" or " 5" stop here.
  if (name.empty() || !(is_digit(name[0]) || name[0] == '-')) {
    error = kExpectedNumericKey;
    return false;
  }
  std::size_t i = name[0] == '-' ? 1 : 0;
  // Moves the shared position i past a run of digits and returns its length, so a result of 0
  // means a required digit is missing.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < name.size() && is_digit(name[i])) ++i;
    return i - from;
  };
  const std::size_t int_start = i;
  const std::size_t int_digits = digits();
  bool integral = true;
  // A lone "0" passes, but "07" has two digits after a leading zero and fails, as does "-", which
  // has none.
  bool well_formed = int_digits > 0 && !(name[int_start] == '0' && int_digits > 1);
  // Once a part has failed, the later parts are skipped. "1." fails here because no digit follows
  // the point; "1.5" goes on, no longer integral.
  if (well_formed && i < name.size() && name[i] == '.') {
    ++i;
    integral = false;
    well_formed = digits() > 0;
  }
  if (well_formed && i < name.size() && (name[i] == 'e' || name[i] == 'E')) {
    ++i;
    integral = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
    well_formed = digits() > 0;
  }
  // Shape is judged before leftovers: "1.x" is reported as an invalid number, while "12x" is a
  // good number followed by a stray character and gets the key error below.
  if (!well_formed) {
    error = kInvalidNumber;
    return false;
  }
  if (i != name.size()) {
    error = kExpectedNumericKey;
    return false;
  }

  // The number as the value tree would hold it; integers beyond 64 bits are floats.
  json::Value number;
  // Unsigned is tried first and signed only when that fails, which leaves the signed attempt to
  // negative names. An integer that fits neither type goes on to parse_float, like a name with a
  // fraction or an exponent.
  const std::optional<std::uint64_t> u = integral ? parse_integer<std::uint64_t>(name) : std::nullopt;
  const std::optional<std::int64_t> n =
      integral && !u ? parse_integer<std::int64_t>(name) : std::optional<std::int64_t>{};
  if (u) {
    number = json::Value::uint(*u);
  } else if (n) {
    number = json::Value::integer(*n);
  } else if (const std::optional<double> d = parse_float<double>(name)) {
    number = json::Value::floating(*d);
  } else {
    error = kNumberOutOfRange;
    return false;
  }
  // The 8-bit reader makes the final decision, so a well-formed name such as "300" gets through
  // all the steps above and is refused only here.
  return json::read_json(number, key, error);
}

void CustomKeysCodec::write(json::Writer& w, const CustomKeys& v) { json::write_json(w, v); }

// A value that is not an object leaves the map untouched. After the clear, a bad key or a bad set
// ends the read with the earlier entries still in the map, so a caller must not use it when this
// returns false.
bool CustomKeysCodec::read(const json::Value& v, CustomKeys& out, std::string& error) {
  if (!v.is_object()) {
    error = json::invalid_type(json::describe(v), "a map");
    return false;
  }
  out.clear();
  for (const json::Member& m : v.as_object()) {
    std::uint8_t key = 0;
    if (!parse_key(m.first, key, error)) return false;
    OscSet set;
    if (!json::read_json(m.second, set, error)) return false;
    // A key that occurs twice reaches custom_keys_insert twice; there is no duplicate check in
    // this loop.
    custom_keys_insert(out, key, set);
  }
  return true;
}

// The counterpart of the tree reader that builds no value tree. The type is peeked before the
// object is opened, so a wrong one is reported as a type error and the map keeps its content.
bool CustomKeysCodec::read(json::TextReader& r, CustomKeys& out) {
  if (r.peek() != json::TextReader::Next::Object) return r.type_error("a map");
  if (!r.begin_object()) return false;
  out.clear();
  std::string name;
  bool more = true;
  // The loop has no condition because it ends only through a return: true when next_key reports no
  // further member, false on the first failure.
  for (std::size_t i = 0;; ++i) {
    if (!r.next_key(i, name, more)) return false;
    if (!more) return true;
    std::uint8_t key = 0;
    std::string error;
    // parse_key knows nothing of positions, so its message goes into a local string and is raised
    // at the offset of the key, not at the point the reader has reached since.
    if (!parse_key(name, key, error)) return r.fail_at(r.key_offset(), error);
    OscSet set;
    // The value has to be taken before the next next_key call, as the reader moves through the
    // text in order.
    if (!json::read_json(r, set)) return false;
    custom_keys_insert(out, key, set);
  }
}

}  // namespace state_json

// ---------------------------------------------------------------------------------------------------
// Whole records

namespace {

// Builds the text in a writer of its own and then appends it, so what the caller already has in
// the string stays in front.
template <typename T>
void append_compact(const T& v, std::string& out) {
  json::Writer w(json::Style::Compact);
  json::write_json(w, v);
  out += w.text();
}

template <typename T>
std::size_t field_index(std::string_view key) noexcept {
  return json::record_decl<T>().index_of(key);
}

// Whether a value holds only finite numbers, walking optionals, lists, maps and declared records.
template <typename T>
bool all_finite(const T& v);

// Handles single values and declared records; containers have the specialisations below. A field
// of a new container type needs its own specialisation, or it falls into the last branch and
// counts as finite without being looked at.
template <typename T>
struct Finite {
  static bool check(const T& v) {
    if constexpr (std::floating_point<T>) {
      return std::isfinite(v);
    } else if constexpr (json::DeclaredRecord<T>) {
      // The fold stops at the first field that fails, and a field that is itself a record comes
      // back here through all_finite.
      return std::apply([&](const auto&... f) { return (all_finite(v.*f.member) && ...); },
                        json::record_decl<T>().fields);
    } else {
      return true;  // flags, integers, enumerations and texts
    }
  }
};
// An empty optional counts as finite, since it holds no number.
template <typename T>
struct Finite<std::optional<T>> {
  static bool check(const std::optional<T>& v) { return !v || all_finite(*v); }
};
template <typename T>
struct Finite<std::vector<T>> {
  static bool check(const std::vector<T>& v) {
    for (const T& e : v)
      if (!all_finite(e)) return false;
    return true;
  }
};
template <typename T, std::size_t N>
struct Finite<std::array<T, N>> {
  static bool check(const std::array<T, N>& v) {
    for (const T& e : v)
      if (!all_finite(e)) return false;
    return true;
  }
};
// Only the mapped values are examined, not the keys.
template <typename K, typename T>
struct Finite<std::map<K, T>> {
  static bool check(const std::map<K, T>& v) {
    for (const auto& [k, e] : v)
      if (!all_finite(e)) return false;
    return true;
  }
};

// Deduces the type and picks the matching Finite specialisation. It is declared ahead of them
// because they call it for their elements.
template <typename T>
bool all_finite(const T& v) {
  return Finite<T>::check(v);
}

// Answers the key of the outermost field only: a NaN deep inside a nested record or list is
// reported under the field that contains it.
template <typename T>
std::optional<std::string_view> first_non_finite(const T& v) {
  std::optional<std::string_view> found;
  // Walks the fields in declaration order and stops at the first that holds a non-finite number.
  const auto finite = [&](const auto& f) {
    if (all_finite(v.*f.member)) return true;
    found = f.key;
    return false;
  };
  // The value of the fold is not used; it serves to stop the walk, and the result travels through
  // found.
  std::apply([&](const auto&... f) { (finite(f) && ...); }, json::record_decl<T>().fields);
  return found;
}

// Puts the default in place of every number that is not finite, walking a value and its default side
// by side; elements without a counterpart in the default (list entries, map entries) take the default
// of their type, and an optional number without a default becomes none. True when it changed something.
template <typename T>
bool restore_finite(T& v, const T& fallback);

// The writing twin of Finite, with the same split between this template and the container
// specialisations, so a new container type has to be added to both.
template <typename T>
struct Restore {
  static bool apply(T& v, const T& fallback) {
    if constexpr (std::floating_point<T>) {
      if (std::isfinite(v)) return false;
      // The default is checked too. If it is not finite itself, the number becomes 0, so a
      // replaced number always ends up finite.
      v = std::isfinite(fallback) ? fallback : T{};
      return true;
    } else if constexpr (json::DeclaredRecord<T>) {
      // Every field is visited, so the flag is or-ed in rather than short-circuited.
      return std::apply(
          [&](const auto&... f) {
            bool restored = false;
            ((restored |= restore_finite(v.*f.member, fallback.*f.member)), ...);
            return restored;
          },
          json::record_decl<T>().fields);
    } else {
      return false;
    }
  }
};
// A value with nothing wrong inside is left alone first, so the later branches always have
// something to repair. With a default present it is the model; without one a plain number is
// cleared, while a record or list keeps its finite parts and is repaired against an empty T.
template <typename T>
struct Restore<std::optional<T>> {
  static bool apply(std::optional<T>& v, const std::optional<T>& fallback) {
    if (!v || all_finite(*v)) return false;
    if (fallback) return restore_finite(*v, *fallback);
    if constexpr (std::floating_point<T>) {
      v.reset();
      return true;
    } else {
      return restore_finite(*v, T{});
    }
  }
};
// The length never changes. Against a default of two entries, a bad number in v[1] is repaired
// from fallback[1], one in v[2] from T{}.
template <typename T>
struct Restore<std::vector<T>> {
  static bool apply(std::vector<T>& v, const std::vector<T>& fallback) {
    bool changed = false;
    for (std::size_t i = 0; i < v.size(); ++i)
      changed |= restore_finite(v[i], i < fallback.size() ? fallback[i] : T{});
    return changed;
  }
};
template <typename T, std::size_t N>
struct Restore<std::array<T, N>> {
  static bool apply(std::array<T, N>& v, const std::array<T, N>& fallback) {
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) changed |= restore_finite(v[i], fallback[i]);
    return changed;
  }
};
// Entries are paired by key and not by position, and none is added or removed.
template <typename K, typename T>
struct Restore<std::map<K, T>> {
  static bool apply(std::map<K, T>& v, const std::map<K, T>& fallback) {
    bool changed = false;
    for (auto& [k, e] : v) {
      const auto it = fallback.find(k);
      changed |= restore_finite(e, it != fallback.end() ? it->second : T{});
    }
    return changed;
  }
};

template <typename T>
bool restore_finite(T& v, const T& fallback) {
  return Restore<T>::apply(v, fallback);
}

// The keys of the record's fields that held a number that is not finite, now their defaults.
template <typename T>
std::vector<std::string_view> restore_fields(T& v, const T& fallback) {
  // Unlike first_non_finite, this comma fold visits every field, so one call repairs them all. The
  // void() arm is there because both arms of the conditional must have the same type.
  std::vector<std::string_view> keys;
  std::apply(
      [&](const auto&... f) {
        ((restore_finite(v.*f.member, fallback.*f.member) ? keys.push_back(f.key) : void()), ...);
      },
      json::record_decl<T>().fields);
  return keys;
}

}  // namespace

// The compact form always gets a fresh compact writer, while the pretty form uses the caller's
// writer and so takes its style from there.
void write_engine_state_compact(const QuilloraState& state, std::string& out) { append_compact(state, out); }
void write_engine_state_pretty(const QuilloraState& state, json::Writer& w) { json::write_json(w, state); }
Result<QuilloraState> read_engine_state_text(std::string_view text) {
  return json::from_json_text<QuilloraState>(text);
}
Result<QuilloraState> read_engine_state_value(const json::Value& v) {
  return json::from_json_value<QuilloraState>(v);
}
std::size_t engine_state_field_index(std::string_view key) noexcept {
  return field_index<QuilloraState>(key);
}

void write_osc_config_compact(const OscConfig& osc, std::string& out) { append_compact(osc, out); }
void write_osc_config_pretty(const OscConfig& osc, json::Writer& w) { json::write_json(w, osc); }
Result<OscConfig> read_osc_config_text(std::string_view text) {
  return json::from_json_text<OscConfig>(text);
}
Result<OscConfig> read_osc_config_value(const json::Value& v) { return json::from_json_value<OscConfig>(v); }
std::size_t osc_config_field_index(std::string_view key) noexcept { return field_index<OscConfig>(key); }

void write_follow_config_compact(const FollowConfig& follow, std::string& out) {
  append_compact(follow, out);
}
void write_follow_config_pretty(const FollowConfig& follow, json::Writer& w) { json::write_json(w, follow); }
Result<FollowConfig> read_follow_config_text(std::string_view text) {
  return json::from_json_text<FollowConfig>(text);
}
Result<FollowConfig> read_follow_config_value(const json::Value& v) {
  return json::from_json_value<FollowConfig>(v);
}
std::size_t follow_config_field_index(std::string_view key) noexcept {
  return field_index<FollowConfig>(key);
}

void write_mod_routing_compact(const ModRouting& route, std::string& out) { append_compact(route, out); }
void write_mod_routing_pretty(const ModRouting& route, json::Writer& w) { json::write_json(w, route); }
Result<ModRouting> read_mod_routing_text(std::string_view text) {
  return json::from_json_text<ModRouting>(text);
}
Result<ModRouting> read_mod_routing_value(const json::Value& v) {
  return json::from_json_value<ModRouting>(v);
}
std::size_t mod_routing_field_index(std::string_view key) noexcept { return field_index<ModRouting>(key); }

void write_visual_settings_compact(const VisualSettings& look, std::string& out) {
  append_compact(look, out);
}
void write_visual_settings_pretty(const VisualSettings& look, json::Writer& w) { json::write_json(w, look); }
Result<VisualSettings> read_visual_settings_text(std::string_view text) {
  return json::from_json_text<VisualSettings>(text);
}
// Runs the same reader as read_visual_settings_text, so both accept and refuse the same input.
Result<VisualSettings> read_visual_settings_take(std::string_view bytes) {
  return json::from_json_text<VisualSettings>(bytes);
}
Result<VisualSettings> read_visual_settings_value(const json::Value& v) {
  return json::from_json_value<VisualSettings>(v);
}
std::size_t visual_settings_field_index(std::string_view key) noexcept {
  return field_index<VisualSettings>(key);
}

void write_host_snapshot_pretty(const HostSnapshot& host, json::Writer& w) { json::write_json(w, host); }
void write_view_snapshot_pretty(const ViewSnapshot& view, json::Writer& w) { json::write_json(w, view); }
void write_motus_snapshot_pretty(const MotusSnapshot& motus, json::Writer& w) { json::write_json(w, motus); }
void write_lfo_snapshot_pretty(const LfoSnapshot& lfo, json::Writer& w) { json::write_json(w, lfo); }
void write_env_snapshot_pretty(const EnvSnapshot& env, json::Writer& w) { json::write_json(w, env); }
void write_reverb_snapshot_pretty(const ReverbSnapshot& reverb, json::Writer& w) {
  json::write_json(w, reverb);
}
void write_delay_snapshot_pretty(const DelaySnapshot& delay, json::Writer& w) { json::write_json(w, delay); }
Result<HostSnapshot> read_host_snapshot_value(const json::Value& v) {
  return json::from_json_value<HostSnapshot>(v);
}
Result<ViewSnapshot> read_view_snapshot_value(const json::Value& v) {
  return json::from_json_value<ViewSnapshot>(v);
}
Result<MotusSnapshot> read_motus_snapshot_value(const json::Value& v) {
  return json::from_json_value<MotusSnapshot>(v);
}
Result<LfoSnapshot> read_lfo_snapshot_value(const json::Value& v) {
  return json::from_json_value<LfoSnapshot>(v);
}
Result<EnvSnapshot> read_env_snapshot_value(const json::Value& v) {
  return json::from_json_value<EnvSnapshot>(v);
}
Result<ReverbSnapshot> read_reverb_snapshot_value(const json::Value& v) {
  return json::from_json_value<ReverbSnapshot>(v);
}
Result<DelaySnapshot> read_delay_snapshot_value(const json::Value& v) {
  return json::from_json_value<DelaySnapshot>(v);
}
std::size_t host_snapshot_field_index(std::string_view key) noexcept {
  return field_index<HostSnapshot>(key);
}
std::size_t view_snapshot_field_index(std::string_view key) noexcept {
  return field_index<ViewSnapshot>(key);
}
std::size_t motus_snapshot_field_index(std::string_view key) noexcept {
  return field_index<MotusSnapshot>(key);
}
std::size_t lfo_snapshot_field_index(std::string_view key) noexcept { return field_index<LfoSnapshot>(key); }
std::size_t env_snapshot_field_index(std::string_view key) noexcept { return field_index<EnvSnapshot>(key); }
std::size_t reverb_snapshot_field_index(std::string_view key) noexcept {
  return field_index<ReverbSnapshot>(key);
}
std::size_t delay_snapshot_field_index(std::string_view key) noexcept {
  return field_index<DelaySnapshot>(key);
}

// The template is local to this file, so these overloads are the way in from outside; another
// record type needs an overload of its own.
std::optional<std::string_view> first_non_finite_field(const QuilloraState& state) {
  return first_non_finite(state);
}
std::optional<std::string_view> first_non_finite_field(const VisualSettings& look) {
  return first_non_finite(look);
}
std::optional<std::string_view> first_non_finite_field(const HostSnapshot& host) {
  return first_non_finite(host);
}

// The model is quillora_state_default(), not a value-initialised state as in the two overloads
// below.
std::vector<std::string_view> restore_non_finite_fields(QuilloraState& state) {
  return restore_fields(state, quillora_state_default());
}
// If light_pos holds -0.1 and a NaN, only the second becomes its default of -0.5 and the first
// stays.
std::vector<std::string_view> restore_non_finite_fields(VisualSettings& look) {
  return restore_fields(look, VisualSettings{});
}
std::vector<std::string_view> restore_non_finite_fields(HostSnapshot& host) {
  return restore_fields(host, HostSnapshot{});
}

}  // namespace qlr
