#pragma once
// The JSON value tree. Numbers keep the kind their text had: non-negative integers, negative integers
// and floats (64-bit); "-0" and integers beyond 64 bits are floats. An object holds one value per key,
// kept in byte order of the keys, so a tree written again lists every object's keys in that order.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qlr::json {

class Value;

/// One member of an object: key and value.
using Member = std::pair<std::string, Value>;

/// A JSON value: null, boolean, number (unsigned, negative or float), string, array or object.
/// Sixteen bytes; strings, arrays and objects live on the heap.
class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, UInt, NegInt, Float, String, Array, Object };
  using Array = std::vector<Value>;
  /// Members sorted by key in byte order, each key once.
  using Object = std::vector<Member>;

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Bool) { b_ = b; }
  /// Numbers go through uint(), integer() or floating(), so that a number never turns into a boolean.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T)
  = delete;
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(Array a);

  /// A non-negative integer.
  static Value uint(std::uint64_t u) noexcept;
  /// An integer: negative ones are kept as negative integers, others as non-negative.
  static Value integer(std::int64_t i) noexcept;
  static Value floating(double d) noexcept;
  /// An object from members in any order; for a key given more than once the later member is kept.
  static Value object(Object members);
  static Value empty_object() { return object({}); }

  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(other.kind_), bits_(other.bits_) { other.kind_ = Kind::Null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_number() const noexcept {
    return kind_ == Kind::UInt || kind_ == Kind::NegInt || kind_ == Kind::Float;
  }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const noexcept { return b_; }
  std::uint64_t as_uint() const noexcept { return u_; }
  std::int64_t as_negint() const noexcept { return i_; }
  double as_float() const noexcept { return d_; }
  /// Any number as a 64-bit float (integers converted to the nearest one).
  double as_double() const noexcept;
  const std::string& as_string() const noexcept { return *s_; }
  std::string& as_string() noexcept { return *s_; }
  const Array& as_array() const noexcept { return *a_; }
  Array& as_array() noexcept { return *a_; }
  const Object& as_object() const noexcept { return *o_; }
  Object& as_object() noexcept { return *o_; }

  /// The member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  /// Sets a member of an object, replacing the value of an existing key. Requires an object.
  Value& set(std::string key, Value value);
  /// Removes a member of an object; false when there was none. Requires an object.
  bool erase(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  void release() noexcept;

  Kind kind_ = Kind::Null;
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    std::string* s_;
    Array* a_;
    Object* o_;
    std::uint64_t bits_ = 0;
  };
};

}  // namespace qlr::json
