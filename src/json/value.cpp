/*
 * Stores one JSON value as a kind tag plus storage for either a scalar or an owning pointer to a
 * heap string, array or object. kind_ decides which field is valid, so the copy, move, release and
 * comparison code switches on it or carries it along with the bits. Objects are kept sorted by key
 * without duplicates: object() establishes that order, set() and erase() preserve it, and find()
 * relies on it for its binary search.
 */
#include "json/value.hpp"

#include <algorithm>

namespace qlr::json {
namespace {

// Finds the first member whose key is not less than `key`, which is also where a new one belongs.
// Comparing as string_view avoids building a std::string for a lookup.
template <typename Members>
auto lower(Members& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
}

}  // namespace

Value::Value(std::string s) : kind_(Kind::String) { s_ = new std::string(std::move(s)); }

Value::Value(Array a) : kind_(Kind::Array) { a_ = new Array(std::move(a)); }

Value Value::uint(std::uint64_t u) noexcept {
  Value v;
  v.kind_ = Kind::UInt;
  v.u_ = u;
  return v;
}

// Non-negative numbers become UInt, so an integer has one representation and equal integers
// compare equal.
Value Value::integer(std::int64_t i) noexcept {
  if (i >= 0) return uint(static_cast<std::uint64_t>(i));
  Value v;
  v.kind_ = Kind::NegInt;
  v.i_ = i;
  return v;
}

Value Value::floating(double d) noexcept {
  Value v;
  v.kind_ = Kind::Float;
  v.d_ = d;
  return v;
}

// Of equal keys the last wins: a:1, b:2, a:3 sorts to a:1, a:3, b:2; the first is skipped, the
// others move down to places 0 and 1, and the list is cut to two.
Value Value::object(Object members) {
  // Stable sort keeps equal keys in text order, so the last of each run is the later one.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    // The test avoids moving a member onto itself, which could lose its key.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Value v;
  v.kind_ = Kind::Object;
  v.o_ = new Object(std::move(members));
  return v;
}

// Copies deeply, so the two values share no heap data; scalars travel as raw bits.
Value::Value(const Value& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::String:
      s_ = new std::string(*other.s_);
      break;
    case Kind::Array:
      a_ = new Array(*other.a_);
      break;
    case Kind::Object:
      o_ = new Object(*other.o_);
      break;
    default:
      bits_ = other.bits_;
      break;
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is finished before the old content is released, so a failed allocation leaves this
  // value unchanged.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = other.kind_;
    bits_ = other.bits_;
    // The pointer moved along with bits_, so the source must become Null or both would delete it.
    other.kind_ = Kind::Null;
  }
  return *this;
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
      delete s_;
      break;
    case Kind::Array:
      delete a_;
      break;
    case Kind::Object:
      delete o_;
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
}

// Kinds must match, so the integer 1 differs from the float 1.0. Objects compare member by member
// in sorted order, whatever order the text had.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return a.b_ == b.b_;
    case Value::Kind::UInt:
      return a.u_ == b.u_;
    case Value::Kind::NegInt:
      return a.i_ == b.i_;
    case Value::Kind::Float:
      return a.d_ == b.d_;
    case Value::Kind::String:
      return *a.s_ == *b.s_;
    case Value::Kind::Array:
      return *a.a_ == *b.a_;
    case Value::Kind::Object:
      return *a.o_ == *b.o_;
  }
  return false;
}

// Meant for numbers only, as other kinds fall through to d_. Integers beyond 2^53 may be rounded.
double Value::as_double() const noexcept {
  switch (kind_) {
    case Kind::UInt:
      return static_cast<double>(u_);
    case Kind::NegInt:
      return static_cast<double>(i_);
    default:
      return d_;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  auto it = lower(*o_, key);
  return it != o_->end() && it->first == key ? &it->second : nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

// The value must already be an object. Inserting at the lower bound keeps the keys sorted; a later
// set() or erase() can invalidate the returned reference.
Value& Value::set(std::string key, Value value) {
  auto it = lower(*o_, key);
  if (it != o_->end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  return o_->insert(it, Member(std::move(key), std::move(value)))->second;
}

// Like set(), this needs an object; only find() tests the kind.
bool Value::erase(std::string_view key) {
  auto it = lower(*o_, key);
  if (it == o_->end() || it->first != key) return false;
  o_->erase(it);
  return true;
}

}  // namespace qlr::json
