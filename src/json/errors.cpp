/*
 * Builds the message texts that the record readers report. The describe functions phrase what was
 * found and the expected_ functions what was wanted; callers hand both phrases to invalid_type,
 * invalid_value or invalid_length, which join them. Every function returns a new string and keeps
 * no state, so calls can come in any order.
 */
#include "json/errors.hpp"

#include "common/number_text.hpp"
#include "json/writer.hpp"

namespace qlr::json {

std::string describe_string(std::string_view text) {
  std::string out = "string ";
  append_string(out, text);
  return out;
}

// The kind decides which one of u, i and d is read; the other two are ignored.
std::string describe(const Number& n) {
  std::string out;
  switch (n.kind) {
    case Value::Kind::UInt:
      out = "integer `";
      append_integer(out, n.u);
      break;
    case Value::Kind::NegInt:
      out = "integer `";
      append_integer(out, n.i);
      break;
    default:
      out = "floating point `";
      append_f64(out, n.d);
      break;
  }
  out.push_back('`');
  return out;
}

// Numbers go through the Number overload, so the tree reader and the text reader word them alike.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt:
      return describe(Number{Value::Kind::UInt, v.as_uint(), 0, 0});
    case Value::Kind::NegInt:
      return describe(Number{Value::Kind::NegInt, 0, v.as_negint(), 0});
    case Value::Kind::Float:
      return describe(Number{Value::Kind::Float, 0, 0, v.as_float()});
    case Value::Kind::String:
      return describe_string(v.as_string());
    case Value::Kind::Array:
      // Arrays and objects are named by kind only, which keeps the message short whatever they
      // hold.
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return {};
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

// An array of 3 that ends after 2 elements gives "invalid length 2, expected an array of length
// 3".
std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string out = "invalid length ";
  append_integer(out, count);
  out.append(", expected ").append(expected);
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out.append(key).push_back('`');
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out.append(key).push_back('`');
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out.append(name).append("`, expected ");
  // Two names are joined by " or ", three or more by commas after "one of "; an empty list leaves
  // the text ending at "expected ".
  if (names.size() >= 3) out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " or " : ", ";
    out.append("`").append(names[i]).append("`");
  }
  return out;
}

std::string expected_struct(std::string_view name) {
  std::string out = "struct ";
  out.append(name);
  return out;
}

// The count is the record's declared fields, not the elements found.
std::string expected_struct_with(std::string_view name, std::size_t fields) {
  std::string out = expected_struct(name);
  out += " with ";
  append_integer(out, fields);
  out += " elements";
  return out;
}

std::string expected_array_of_length(std::size_t n) {
  std::string out = "an array of length ";
  append_integer(out, n);
  return out;
}

}  // namespace qlr::json
