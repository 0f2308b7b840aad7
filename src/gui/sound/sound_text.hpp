#pragma once
// Locale-free number text for the sound panels' readouts.

#include <charconv>
#include <string>

namespace qlr {

/// The value with exactly `decimals` decimals ("-" for negatives; -0.4 with 0 decimals reads "-0").
inline std::string fixed_text(double value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc{}) return "?";
  return std::string(buf, r.ptr);
}

}  // namespace qlr
