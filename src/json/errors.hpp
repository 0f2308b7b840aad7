#pragma once
// The texts of record read errors. What was found is described as: null; boolean `true`;
// integer `5`; floating point `1.5`; string "abc"; sequence; map.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace qlr::json {

/// A number as read from text: its kind (UInt, NegInt or Float) and value.
struct Number {
  Value::Kind kind = Value::Kind::UInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

std::string describe(const Value& found);
std::string describe(const Number& found);
std::string describe_string(std::string_view text);

/// "invalid type: <found>, expected <expected>"
std::string invalid_type(std::string_view found, std::string_view expected);
/// "invalid value: <found>, expected <expected>"
std::string invalid_value(std::string_view found, std::string_view expected);
/// "invalid length <count>, expected <expected>"
std::string invalid_length(std::size_t count, std::string_view expected);
/// "missing field `key`"
std::string missing_field(std::string_view key);
/// "duplicate field `key`"
std::string duplicate_field(std::string_view key);
/// "unknown variant `name`, expected `A`" / "`A` or `B`" / "one of `A`, `B`, `C`"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

/// "struct <name>", "struct <name> with <n> elements", "an array of length <n>"
std::string expected_struct(std::string_view name);
std::string expected_struct_with(std::string_view name, std::size_t fields);
std::string expected_array_of_length(std::size_t n);
inline constexpr std::string_view kFewerElements = "fewer elements in array";

}  // namespace qlr::json
