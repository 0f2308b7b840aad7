#pragma once
// Record declarations and the JSON readers and writers that come from them.
//
// A record declares its name and its fields once, in key order; the compact and indented writers, the
// text reader (straight from JSON text, with positions) and the value-tree reader all follow that one
// table. Declare it next to the record with a json_record function found by argument-dependent lookup,
// and enumerations with json_enum:
//
//   enum class ChannelTarget : std::uint8_t { Left, Right, Both };
//   constexpr auto json_enum(json::Tag<ChannelTarget>) { return json::variants("Left", "Right", "Both"); }
//
//   struct Follow { std::int32_t target = -1; double constant = 0.0; };
//   inline auto json_record(json::Tag<Follow>) {
//     return json::record("Follow", json::required("target", &Follow::target),
//                         json::required("constant", &Follow::constant));
//   }
//
//   struct Osc {
//     ChannelTarget phase_target = ChannelTarget::Both;
//     std::optional<double> frequency_override;
//     std::array<float, 4> amounts{};
//     Follow follow;
//     std::vector<float> samples;
//   };
//   inline auto json_record(json::Tag<Osc>) {
//     using json::required, json::defaulted, json::nullable;
//     return json::record("Osc",
//                         defaulted("phase_target", &Osc::phase_target, ChannelTarget::Both),
//                         nullable("frequency_override", &Osc::frequency_override),
//                         required("amounts", &Osc::amounts),
//                         required("follow", &Osc::follow),
//                         defaulted("samples", &Osc::samples, std::vector<float>{}));
//   }
//
//   std::string text = json::to_json_compact(osc);                  // or to_json_indented(osc)
//   Result<Osc> a = json::from_json_text<Osc>(text);                 // errors carry " at line L column C"
//   Result<json::Value> tree = json::parse_json_value_text(text);
//   Result<Osc> b = json::from_json_value<Osc>(*tree);               // errors carry no position
//
// Fields: required (absent key fails with "missing field `key`"), defaulted (absent key takes the
// value), nullable (a std::optional member: absent key or null gives none; the array form still needs
// its element). The member's type picks its kind: bool, u8, u16, u32, u64 (named "usize"), i32, f32,
// f64, std::string, std::optional<T>, std::vector<T>, std::array<T, N> (exactly N elements), declared
// enumerations (by variant name, or as {"Name": null}), declared records (object or array form),
// std::map<unsigned integer, T> (object keys in decimal), std::map<std::string, T> and json::Value
// (any value, kept as is).
// A field can name its own codec instead: required<MyCodec>("key", &R::m), where MyCodec has
//   static void write(Writer&, const M&);
//   static bool read(const Value&, M&, std::string& error);
//   static bool read(TextReader&, M&);   // on failure returns r.fail(...) or r.type_error(...)
// and builds on write_json/read_json for the parts it leaves to the usual kinds.
//
// Readers check JSON kinds and integer ranges only; they never clamp. Members are read in text order,
// unknown keys are skipped with their value, a key given twice fails the text reader with
// "duplicate field `key`", and the first error ends the read with no partial result.
//
// Every function here is [thread-safe]: it touches only its arguments (declarations are built once,
// on first use, under the language's guard for function-local statics). None of them belongs on the
// audio thread: they allocate.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "common/result.hpp"
#include "json/errors.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace qlr::json {

/// Names a type for json_record / json_enum lookup.
template <typename T>
struct Tag {};

/// The variant names of an enumeration, in value order (value 0 first).
template <typename... S>
constexpr auto variants(const S&... names) {
  return std::array<std::string_view, sizeof...(S)>{std::string_view(names)...};
}

template <typename T>
concept DeclaredRecord = requires {
  json_record(Tag<T>{});
};
template <typename T>
concept DeclaredEnum = std::is_enum_v<T> && requires {
  json_enum(Tag<T>{});
};

/// The JSON form of a type; specialised below for every kind, and open to specialisation for others.
template <typename T>
struct Codec;

template <typename T>
void write_json(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <typename T>
bool read_json(const Value& v, T& out, std::string& error) {
  return Codec<T>::read(v, out, error);
}
template <typename T>
bool read_json(TextReader& r, T& out) {
  return Codec<T>::read(r, out);
}

// ---------------------------------------------------------------------------------------------------
// Field declarations

namespace detail {
struct KindCodec {};
struct Required {};
struct Nullable {};
template <typename M>
struct Default {
  M value;
};
template <typename C, typename M>
using CodecFor = std::conditional_t<std::is_same_v<C, KindCodec>, Codec<M>, C>;
template <typename>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename R, typename M, typename Presence, typename C>
struct FieldDecl {
  using record_type = R;
  using member_type = M;
  using codec = C;
  std::string_view key;
  M R::*member;
  Presence presence;
};

/// A field whose key must be present.
template <typename C = detail::KindCodec, typename R, typename M>
constexpr auto required(std::string_view key, M R::*member) {
  return FieldDecl<R, M, detail::Required, detail::CodecFor<C, M>>{key, member, {}};
}

/// A field that takes `value` when its key is absent (and, in the array form, when the array ends).
template <typename C = detail::KindCodec, typename R, typename M, typename D>
auto defaulted(std::string_view key, M R::*member, D&& value) {
  return FieldDecl<R, M, detail::Default<M>, detail::CodecFor<C, M>>{
      key, member, {M(std::forward<D>(value))}};
}

/// A std::optional field that is none when its key is absent.
template <typename C = detail::KindCodec, typename R, typename M>
constexpr auto nullable(std::string_view key, M R::*member) {
  static_assert(detail::IsOptional<M>::value, "nullable fields are std::optional members");
  return FieldDecl<R, M, detail::Nullable, detail::CodecFor<C, M>>{key, member, {}};
}

/// A record's name and fields in key order.
template <typename R, typename... F>
struct RecordDecl {
  static constexpr std::size_t size = sizeof...(F);
  std::string_view name;
  std::tuple<F...> fields;
  std::array<std::string_view, sizeof...(F)> keys;

  /// The field number of a key (exact byte comparison), or `size` for a key of no field.
  std::size_t index_of(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < size; ++i) {
      if (keys[i] == key) return i;
    }
    return size;
  }
};

template <typename F0, typename... F>
auto record(std::string_view name, F0 first, F... rest) {
  using R = typename F0::record_type;
  static_assert((std::is_same_v<R, typename F::record_type> && ...), "fields of one record");
  return RecordDecl<R, F0, F...>{name, std::tuple<F0, F...>{first, rest...}, {first.key, rest.key...}};
}

/// The declaration of a record, built once.
template <DeclaredRecord T>
const auto& record_decl() {
  static const auto decl = json_record(Tag<T>{});
  return decl;
}

namespace detail {

// Calls f(std::integral_constant<size_t, I>) for I = 0 .. N-1 while it returns true.
template <std::size_t N, typename F>
bool for_each_index(F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<N>{});
}

// Calls f(std::integral_constant<size_t, I>) for the I equal to i (< N).
template <std::size_t N, typename F>
bool with_index(std::size_t i, F&& f) {
  bool result = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == I && ((result = f(std::integral_constant<std::size_t, I>{})), true)) || ...);
  }
  (std::make_index_sequence<N>{});
  return result;
}

template <typename Field, typename R>
void take_absent_value(const Field& f, R& out) {
  if constexpr (std::is_same_v<decltype(f.presence), Nullable>) {
    out.*f.member = typename Field::member_type{};
  } else {
    out.*f.member = f.presence.value;
  }
}

template <typename Field>
constexpr bool is_required = std::is_same_v<decltype(Field::presence), Required>;
template <typename Field>
constexpr bool has_default = !std::is_same_v<decltype(Field::presence), Required> &&
                             !std::is_same_v<decltype(Field::presence), Nullable>;

// Counts the elements left in an array whose first `seen` elements have been read.
inline bool count_rest(TextReader& r, std::size_t seen, std::size_t& total) {
  total = seen;
  bool more = true;
  for (std::size_t i = seen;; ++i) {
    if (!r.next_element(i, more)) return false;
    if (!more) return true;
    if (!r.skip_value()) return false;
    ++total;
  }
}

template <std::integral I>
constexpr std::string_view integer_kind_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "usize";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else
    static_assert(sizeof(I) == 0, "integer fields are u8, u16, u32, u64 or i32");
}

template <std::integral I>
bool integer_from_number(const Number& n, I& out, std::string& error) {
  constexpr std::string_view name = integer_kind_name<I>();
  if (n.kind == Value::Kind::Float) {
    error = invalid_type(describe(n), name);
    return false;
  }
  if (n.kind == Value::Kind::UInt) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      error = invalid_value(describe(n), name);
      return false;
    }
    out = static_cast<I>(n.u);
    return true;
  }
  if constexpr (std::is_signed_v<I>) {
    if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
      out = static_cast<I>(n.i);
      return true;
    }
  }
  error = invalid_value(describe(n), name);
  return false;
}

inline Number number_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::UInt:
      return Number{Value::Kind::UInt, v.as_uint(), 0, 0};
    case Value::Kind::NegInt:
      return Number{Value::Kind::NegInt, 0, v.as_negint(), 0};
    default:
      return Number{Value::Kind::Float, 0, 0, v.as_float()};
  }
}

template <std::floating_point F>
F float_from_number(const Number& n) {
  if constexpr (std::is_same_v<F, float>) {
    switch (n.kind) {
      case Value::Kind::UInt:
        return static_cast<float>(n.u);
      case Value::Kind::NegInt:
        return static_cast<float>(n.i);
      default:
        return nearest_f32(n.d);
    }
  } else {
    switch (n.kind) {
      case Value::Kind::UInt:
        return static_cast<double>(n.u);
      case Value::Kind::NegInt:
        return static_cast<double>(n.i);
      default:
        return n.d;
    }
  }
}

// Reads a number token for a field of the given kind name, failing with an invalid-type error for
// any other value.
inline bool read_number_token(TextReader& r, Number& n, std::size_t& start, std::string_view name) {
  if (r.peek() != TextReader::Next::Number) return r.type_error(name);
  start = r.offset();
  return r.read_number(n);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------
// Kinds

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static bool read(const Value& v, bool& out, std::string& error) {
    if (!v.is_bool()) {
      error = invalid_type(describe(v), "a boolean");
      return false;
    }
    out = v.as_bool();
    return true;
  }
  static bool read(TextReader& r, bool& out) {
    const auto n = r.peek();
    if (n != TextReader::Next::True && n != TextReader::Next::False) return r.type_error("a boolean");
    return r.read_bool(out);
  }
};

template <std::integral I>
requires(!std::is_same_v<I, bool>) struct Codec<I> {
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(v);
    } else {
      w.uint(v);
    }
  }
  static bool read(const Value& v, I& out, std::string& error) {
    if (!v.is_number()) {
      error = invalid_type(describe(v), detail::integer_kind_name<I>());
      return false;
    }
    return detail::integer_from_number(detail::number_of(v), out, error);
  }
  static bool read(TextReader& r, I& out) {
    Number n;
    std::size_t start = 0;
    if (!detail::read_number_token(r, n, start, detail::integer_kind_name<I>())) return false;
    std::string error;
    if (!detail::integer_from_number(n, out, error)) return r.fail_at(start, error);
    return true;
  }
};

template <std::floating_point F>
struct Codec<F> {
  static constexpr std::string_view name = std::is_same_v<F, float> ? "f32" : "f64";
  static void write(Writer& w, F v) {
    if constexpr (std::is_same_v<F, float>) {
      w.f32(v);
    } else {
      w.f64(v);
    }
  }
  static bool read(const Value& v, F& out, std::string& error) {
    if (!v.is_number()) {
      error = invalid_type(describe(v), name);
      return false;
    }
    out = detail::float_from_number<F>(detail::number_of(v));
    return true;
  }
  static bool read(TextReader& r, F& out) {
    Number n;
    std::size_t start = 0;
    if (!detail::read_number_token(r, n, start, name)) return false;
    out = detail::float_from_number<F>(n);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static bool read(const Value& v, std::string& out, std::string& error) {
    if (!v.is_string()) {
      error = invalid_type(describe(v), "a string");
      return false;
    }
    out = v.as_string();
    return true;
  }
  static bool read(TextReader& r, std::string& out) {
    if (r.peek() != TextReader::Next::String) return r.type_error("a string");
    return r.read_string(out);
  }
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v) { w.value(v); }
  static bool read(const Value& v, Value& out, std::string&) {
    out = v;
    return true;
  }
  static bool read(TextReader& r, Value& out) { return r.parse_value(out); }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static bool read(const Value& v, std::optional<T>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return Codec<T>::read(v, out.emplace(), error);
  }
  static bool read(TextReader& r, std::optional<T>& out) {
    if (r.peek() == TextReader::Next::Null) {
      out.reset();
      return r.read_null();
    }
    return Codec<T>::read(r, out.emplace());
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static bool read(const Value& v, std::vector<T>& out, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type(describe(v), "a sequence");
      return false;
    }
    const auto& items = v.as_array();
    out.clear();
    out.reserve(items.size());
    for (const Value& e : items) {
      T item{};
      if (!Codec<T>::read(e, item, error)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }
  static bool read(TextReader& r, std::vector<T>& out) {
    if (r.peek() != TextReader::Next::Array) return r.type_error("a sequence");
    if (!r.begin_array()) return false;
    out.clear();
    bool more = true;
    for (std::size_t i = 0;; ++i) {
      if (!r.next_element(i, more)) return false;
      if (!more) return true;
      T item{};
      if (!Codec<T>::read(r, item)) return false;
      out.push_back(std::move(item));
    }
  }
};

template <typename T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static bool read(const Value& v, std::array<T, N>& out, std::string& error) {
    if (!v.is_array()) {
      error = invalid_type(describe(v), expected_array_of_length(N));
      return false;
    }
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (i == items.size()) {
        error = invalid_length(i, expected_array_of_length(N));
        return false;
      }
      if (!Codec<T>::read(items[i], out[i], error)) return false;
    }
    if (items.size() > N) {
      error = invalid_length(items.size(), kFewerElements);
      return false;
    }
    return true;
  }
  static bool read(TextReader& r, std::array<T, N>& out) {
    if (r.peek() != TextReader::Next::Array) return r.type_error(expected_array_of_length(N));
    const std::size_t start = r.offset();
    if (!r.begin_array()) return false;
    bool more = true;
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element(i, more)) return false;
      if (!more) return r.fail_at(start, invalid_length(i, expected_array_of_length(N)));
      if (!Codec<T>::read(r, out[i])) return false;
    }
    std::size_t total = 0;
    if (!detail::count_rest(r, N, total)) return false;
    if (total > N) return r.fail_at(start, invalid_length(total, kFewerElements));
    return true;
  }
};

namespace detail {

/// How a map's key stands as an object key: unsigned integers in decimal, texts as they are.
template <typename K>
struct MapKey;

template <std::unsigned_integral K>
struct MapKey<K> {
  static std::string text(K k) { return integer_text(k); }
  // The key as a number of type K, or an error text.
  static bool parse(std::string_view text, K& out, std::string& error) {
    if (const auto u = parse_integer<std::uint64_t>(text)) {
      return integer_from_number(Number{Value::Kind::UInt, *u, 0, 0}, out, error);
    }
    if (const auto i = parse_integer<std::int64_t>(text)) {
      return integer_from_number(Number{Value::Kind::NegInt, 0, *i, 0}, out, error);
    }
    error = "expected key to be a number in quotes";
    return false;
  }
};

template <>
struct MapKey<std::string> {
  static const std::string& text(const std::string& k) { return k; }
  static bool parse(std::string_view text, std::string& out, std::string&) {
    out = text;
    return true;
  }
};

template <typename K>
concept MapKeyType = requires {
  MapKey<K>::text;
};

}  // namespace detail

/// A map written as an object in ascending key order; a later duplicate key replaces the earlier value.
template <detail::MapKeyType K, typename T>
struct Codec<std::map<K, T>> {
  using Key = detail::MapKey<K>;
  static void write(Writer& w, const std::map<K, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(Key::text(k));
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static bool read(const Value& v, std::map<K, T>& out, std::string& error) {
    if (!v.is_object()) {
      error = invalid_type(describe(v), "a map");
      return false;
    }
    out.clear();
    for (const Member& m : v.as_object()) {
      K k{};
      if (!Key::parse(m.first, k, error)) return false;
      T item{};
      if (!Codec<T>::read(m.second, item, error)) return false;
      out.insert_or_assign(std::move(k), std::move(item));
    }
    return true;
  }
  static bool read(TextReader& r, std::map<K, T>& out) {
    if (r.peek() != TextReader::Next::Object) return r.type_error("a map");
    if (!r.begin_object()) return false;
    out.clear();
    std::string key;
    bool more = true;
    for (std::size_t i = 0;; ++i) {
      if (!r.next_key(i, key, more)) return false;
      if (!more) return true;
      K k{};
      std::string error;
      if (!Key::parse(key, k, error)) return r.fail(error);
      T item{};
      if (!Codec<T>::read(r, item)) return false;
      out.insert_or_assign(std::move(k), std::move(item));
    }
  }
};

/// Enumerations by variant name: "Name", or {"Name": null}.
template <DeclaredEnum E>
struct Codec<E> {
  static const auto& names() {
    static const auto n = json_enum(Tag<E>{});
    return n;
  }
  static void write(Writer& w, E v) {
    const auto i = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(v));
    // A value outside the declared variants cannot be read back; the first variant stands in for it.
    w.string(names()[i < names().size() ? i : 0]);
  }
  static bool from_name(std::string_view name, E& out, std::string& error) {
    const auto& n = names();
    for (std::size_t i = 0; i < n.size(); ++i) {
      if (n[i] == name) {
        out = static_cast<E>(i);
        return true;
      }
    }
    error = unknown_variant(name, std::span<const std::string_view>(n.data(), n.size()));
    return false;
  }
  static bool read(const Value& v, E& out, std::string& error) {
    if (v.is_string()) return from_name(v.as_string(), out, error);
    if (!v.is_object()) {
      error = invalid_type(describe(v), "string or map");
      return false;
    }
    const auto& members = v.as_object();
    if (members.size() != 1) {
      error = invalid_value("map", "map with a single key");
      return false;
    }
    if (!from_name(members[0].first, out, error)) return false;
    if (!members[0].second.is_null()) {
      error = invalid_type(describe(members[0].second), "unit");
      return false;
    }
    return true;
  }
  static bool read(TextReader& r, E& out) {
    const auto next = r.peek();
    std::string error;
    const std::size_t start = r.offset();
    if (next == TextReader::Next::String) {
      std::string name;
      if (!r.read_string(name)) return false;
      if (!from_name(name, out, error)) return r.fail_at(start, error);
      return true;
    }
    if (next != TextReader::Next::Object) return r.type_error("variant identifier");
    if (!r.begin_object()) return false;
    std::string name;
    bool more = true;
    if (!r.next_key(0, name, more)) return false;
    if (!more) return r.fail_at(start, invalid_value("map", "map with a single key"));
    if (!from_name(name, out, error)) return r.fail_at(start, error);
    if (r.peek() != TextReader::Next::Null) return r.type_error("unit");
    if (!r.read_null()) return false;
    if (!r.next_key(1, name, more)) return false;
    if (more) return r.fail_at(start, invalid_value("map", "map with a single key"));
    return true;
  }
};

/// Declared records: a JSON object, or the array form (field values in declaration order).
template <DeclaredRecord T>
struct Codec<T> {
  static const auto& decl() { return record_decl<T>(); }
  using Decl = std::remove_cvref_t<decltype(record_decl<T>())>;
  static constexpr std::size_t N = Decl::size;

  static void write(Writer& w, const T& v) {
    const auto& d = decl();
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
          ((w.key(f.key), std::remove_cvref_t<decltype(f)>::codec::write(w, v.*f.member)), ...);
        },
        d.fields);
    w.end_object();
  }

  template <std::size_t I>
  static const auto& field() {
    return std::get<I>(decl().fields);
  }
  template <std::size_t I>
  using FieldType = std::remove_cvref_t<decltype(std::get<I>(std::declval<const Decl&>().fields))>;

  // Absent fields after the last member: the first required one fails, the others take their value.
  static bool complete(const std::array<bool, N>& seen, T& out, std::string& error) {
    return detail::for_each_index<N>([&](auto I) {
      if (seen[I]) return true;
      const auto& f = field<I>();
      if constexpr (detail::is_required<FieldType<I>>) {
        error = missing_field(f.key);
        return false;
      } else {
        detail::take_absent_value(f, out);
        return true;
      }
    });
  }

  static bool read(const Value& v, T& out, std::string& error) {
    if (v.is_object()) {
      std::array<bool, N> seen{};
      for (const Member& m : v.as_object()) {
        const std::size_t i = decl().index_of(m.first);
        if (i == N) continue;
        seen[i] = true;
        const bool ok = detail::with_index<N>(
            i, [&](auto I) { return FieldType<I>::codec::read(m.second, out.*field<I>().member, error); });
        if (!ok) return false;
      }
      return complete(seen, out, error);
    }
    if (v.is_array()) {
      const auto& items = v.as_array();
      const bool ok = detail::for_each_index<N>([&](auto I) {
        const auto& f = field<I>();
        if (I < items.size()) return FieldType<I>::codec::read(items[I], out.*f.member, error);
        if constexpr (detail::has_default<FieldType<I>>) {
          detail::take_absent_value(f, out);
          return true;
        } else {
          error = invalid_length(I, expected_struct_with(decl().name, N));
          return false;
        }
      });
      if (!ok) return false;
      if (items.size() > N) {
        error = invalid_length(items.size(), kFewerElements);
        return false;
      }
      return true;
    }
    error = invalid_type(describe(v), expected_struct(decl().name));
    return false;
  }

  static bool read(TextReader& r, T& out) {
    const auto next = r.peek();
    if (next == TextReader::Next::Object) return read_object(r, out);
    if (next == TextReader::Next::Array) return read_array(r, out);
    return r.type_error(expected_struct(decl().name));
  }

  static bool read_object(TextReader& r, T& out) {
    if (!r.begin_object()) return false;
    std::array<bool, N> seen{};
    std::string key;
    bool more = true;
    for (std::size_t k = 0;; ++k) {
      if (!r.next_key(k, key, more)) return false;
      if (!more) break;
      const std::size_t i = decl().index_of(key);
      if (i == N) {
        if (!r.skip_value()) return false;
        continue;
      }
      if (seen[i]) return r.fail_at(r.key_offset(), duplicate_field(key));
      seen[i] = true;
      const bool ok = detail::with_index<N>(
          i, [&](auto I) { return FieldType<I>::codec::read(r, out.*field<I>().member); });
      if (!ok) return false;
    }
    std::string error;
    if (!complete(seen, out, error)) return r.fail_at(r.offset() - 1, error);
    return true;
  }

  static bool read_array(TextReader& r, T& out) {
    const std::size_t start = r.offset();
    if (!r.begin_array()) return false;
    bool ended = false;
    const bool ok = detail::for_each_index<N>([&](auto I) {
      const auto& f = field<I>();
      if (!ended) {
        bool more = true;
        if (!r.next_element(I, more)) return false;
        ended = !more;
      }
      if (!ended) return FieldType<I>::codec::read(r, out.*f.member);
      if constexpr (detail::has_default<FieldType<I>>) {
        detail::take_absent_value(f, out);
        return true;
      } else {
        return r.fail_at(start, invalid_length(I, expected_struct_with(decl().name, N)));
      }
    });
    if (!ok) return false;
    if (ended) return true;
    std::size_t total = 0;
    if (!detail::count_rest(r, N, total)) return false;
    if (total > N) return r.fail_at(start, invalid_length(total, kFewerElements));
    return true;
  }
};

// ---------------------------------------------------------------------------------------------------
// Entry points

/// The compact form: no white space at all.
template <typename T>
std::string to_json_compact(const T& v) {
  Writer w(Style::Compact);
  Codec<T>::write(w, v);
  return w.take();
}

/// The indented form: two spaces per level, as files are written.
template <typename T>
std::string to_json_indented(const T& v) {
  Writer w(Style::Indented);
  Codec<T>::write(w, v);
  return w.take();
}

/// Reads a T straight from JSON text; the text must hold nothing else but white space.
template <typename T>
Result<T> from_json_text(std::string_view text) {
  TextReader r(text);
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return fail(r.error());
  return out;
}

/// Reads a T from a value tree.
template <typename T>
Result<T> from_json_value(const Value& v) {
  T out{};
  std::string error;
  if (!Codec<T>::read(v, out, error)) return fail(std::move(error));
  return out;
}

/// Parses JSON text into a value tree.
Result<Value> parse_json_value_text(std::string_view text);

/// A value as a value tree (its objects' keys then in byte order), as for editing a file in place.
template <typename T>
Value to_json_value(const T& v) {
  auto tree = parse_json_value_text(to_json_compact(v));
  return tree.ok() ? std::move(tree).value() : Value();
}

}  // namespace qlr::json
