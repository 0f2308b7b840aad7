/*
 * Declares the enumerations and records that the record tests write and read. Each type has a
 * json_enum or json_record overload that takes a Tag of the type and lists its names or fields;
 * the overloads stand in the type's own namespace, so they can be found through that argument.
 * Tuned shows a field that replaces the usual reading with a codec of its own, and sample_kinds
 * fills a Kinds with values that are hard to write correctly.
 */
#pragma once
// Small records that exercise every kind of field the declaration mechanism offers.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace qlr::json::testing {

enum class Side : std::uint8_t { Left, Right, Both };
// The names stand in the order of the enumerators, which count from 0. Keep the two lists in step
// when adding or moving a variant.
constexpr auto json_enum(Tag<Side>) { return variants("Left", "Right", "Both"); }

enum class Pair : std::uint8_t { On, Off };
constexpr auto json_enum(Tag<Pair>) { return variants("On", "Off"); }

enum class Single : std::uint8_t { Only };
constexpr auto json_enum(Tag<Single>) { return variants("Only"); }

struct Route {
  std::uint8_t source = 0;
  std::uint16_t dest = 0;
  float depth = 0.0f;
  bool enabled = true;
  std::uint8_t pol = 0;
  friend bool operator==(const Route&, const Route&) = default;
};
// The order of the fields here is the order in which they are written and the order of the
// elements in the array form, so moving one changes both. The defaults repeat the member
// initialisers and must be changed together with them.
inline auto json_record(Tag<Route>) {
  return record("Route", required("source", &Route::source), required("dest", &Route::dest),
                required("depth", &Route::depth), defaulted("enabled", &Route::enabled, true),
                defaulted("pol", &Route::pol, 0));
}

struct Entry {
  std::uint64_t slot = 0;
  std::string name;
  std::optional<std::string> ref;
  std::optional<std::string> embedded;
  friend bool operator==(const Entry&, const Entry&) = default;
};
// A nullable field maps an empty optional to null.
inline auto json_record(Tag<Entry>) {
  return record("Entry", required("slot", &Entry::slot), required("name", &Entry::name),
                nullable("ref", &Entry::ref), nullable("embedded", &Entry::embedded));
}

// One field of every kind.
struct Kinds {
  bool flag = false;
  std::uint8_t small = 0;
  std::uint16_t medium = 0;
  std::uint32_t large = 0;
  std::uint64_t size = 0;
  std::int32_t signed_value = 0;
  float single = 0.0f;
  double dbl = 0.0;
  std::string text;
  std::optional<double> maybe;
  std::vector<float> samples;
  std::array<float, 3> color{};
  Side side = Side::Both;
  Route route;
  std::map<std::uint8_t, Route> by_key;
  Value extra;
  std::vector<std::string> tags;
  friend bool operator==(const Kinds&, const Kinds&) = default;
};
// The defaults given here are separate from the member initialisers: a default-constructed Kinds
// has an empty text, but "none" is the default declared for the JSON field.
inline auto json_record(Tag<Kinds>) {
  using K = Kinds;
  return record(
      "Kinds", required("flag", &K::flag), required("small", &K::small), required("medium", &K::medium),
      required("large", &K::large), required("size", &K::size), required("signed_value", &K::signed_value),
      required("single", &K::single), required("dbl", &K::dbl), defaulted("text", &K::text, "none"),
      nullable("maybe", &K::maybe), defaulted("samples", &K::samples, std::vector<float>{}),
      required("color", &K::color), defaulted("side", &K::side, Side::Both), required("route", &K::route),
      defaulted("by_key", &K::by_key, std::map<std::uint8_t, Route>{}),
      defaulted("extra", &K::extra, Value()), defaulted("tags", &K::tags, std::vector<std::string>{}));
}

// A field with a completion rule of its own: any number of values, the first eight kept, missing ones
// continuing the ratio of the last two (1.0 and 2.0 when there are none).
using Table = std::array<double, 8>;
struct GeometricTable {
  // Each missing value is computed from the entries of out before it, so the loop must run
  // upwards. From {3, 6} the third is 6 * (6 / 3) = 12. From {5} the second is 2 * 5 = 10, and the
  // ratio 2 then carries on to 20.
  static void fill(const std::vector<double>& items, Table& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i < items.size())
        out[i] = items[i];
      else if (i == 0)
        out[i] = 1.0;
      else if (i == 1)
        out[i] = 2.0 * out[0];
      else
        out[i] = out[i - 1] * (out[i - 1] / out[i - 2]);
    }
  }
  static void write(Writer& w, const Table& t) { write_json(w, t); }
  // Values are collected in a list of free length first, because the plain array reader would
  // refuse any count other than eight. On failure out is left as it was.
  static bool read(const Value& v, Table& out, std::string& error) {
    std::vector<double> items;
    if (!read_json(v, items, error)) return false;
    fill(items, out);
    return true;
  }
  static bool read(TextReader& r, Table& out) {
    std::vector<double> items;
    if (!read_json(r, items)) return false;
    fill(items, out);
    return true;
  }
};

struct Tuned {
  Table table{};
  std::uint8_t note = 69;
  friend bool operator==(const Tuned&, const Tuned&) = default;
};
inline auto json_record(Tag<Tuned>) {
  return record("Tuned", required<GeometricTable>("table", &Tuned::table),
                defaulted("note", &Tuned::note, 69));
}

inline Kinds sample_kinds() {
  Kinds k;
  k.flag = true;
  k.small = 200;
  k.medium = 65535;
  k.large = 4000000000u;
  // The largest 64-bit unsigned value, which would lose digits if it passed through a double.
  k.size = 18446744073709551615ull;
  k.signed_value = -17;
  k.single = 0.1f;
  k.dbl = 432.0;
  // Holds a tab, quotes, spaces and a two-byte character, so escaping and white space inside
  // strings are both put to the test.
  k.text = "tab\there \"q\" \xC3\xA9";
  k.maybe = 1.5e20;
  k.samples = {0.5f, -0.25f};
  k.color = {1.0f, 0.5f, 0.0f};
  k.side = Side::Right;
  k.route = Route{3, 500, -0.75f, false, 1};
  // Given out of order on purpose of the map: iteration yields 9 before 10.
  k.by_key = {{10, Route{1, 2, 0.5f, true, 0}}, {9, Route{}}};
  k.extra = Value::object({{"b", Value::uint(1)}, {"a", Value(Value::Array{Value(), Value(true)})}});
  return k;
}

}  // namespace qlr::json::testing
