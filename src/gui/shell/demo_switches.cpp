#include "gui/shell/demo_switches.hpp"

#include <cstdlib>
#include <limits>

#include "common/ascii.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"

namespace qlr {

std::optional<std::string> read_switch(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<int> forge_mode_for(std::string_view value) {
  if (value == "weave") return 0;
  if (value == "figure") return 1;
  if (value == "entrain" || value == "cure") return 2;
  return std::nullopt;
}

int plate_shape_for(std::string_view value) {
  if (value == "square") return 1;
  if (value == "rect") return 2;
  if (value == "hex") return 3;
  if (value == "tri") return 4;
  return 0;
}

std::optional<float> plate_rotation_for(std::string_view value) {
  std::string_view body = value;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string lower = ascii_lower(body);
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (lower == "nan") return std::numeric_limits<float>::quiet_NaN();
  // Digits with at most one point (one digit at least), then an optional exponent with its own sign.
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < body.size(); ++i) {
    if (body[i] >= '0' && body[i] <= '9') {
      ++digits;
    } else if (body[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    if (j == body.size()) return std::nullopt;
    for (; j < body.size(); ++j) {
      if (body[j] < '0' || body[j] > '9') return std::nullopt;
    }
  }
  // The reader wants a digit before the point and no "+" in the exponent.
  std::string text = negative ? "-" : "";
  if (body.front() == '.') text += '0';
  for (char c : body) {
    if (c != '+') text += c;
  }
  if (text.back() == '.') text += '0';
  if (const std::optional<float> v = parse_float<float>(text)) return v;
  // Beyond the float range the nearest value is infinity.
  if (const std::optional<double> d = parse_float<double>(text)) return nearest_f32(*d);
  return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

std::optional<ShapeDemo> shape_demo_for(const std::optional<std::string>& shape,
                                        const std::optional<std::string>& rotation) {
  if (!shape) return std::nullopt;
  ShapeDemo demo;
  demo.shape = plate_shape_for(*shape);
  if (rotation) demo.rotation = plate_rotation_for(*rotation);
  return demo;
}

StartDemo start_demo_for(const std::optional<std::string>& forge, bool meta_demo_set) {
  StartDemo demo;
  if (forge) {
    demo.forge_mode = forge_mode_for(*forge);
    return demo;
  }
  demo.meta_demo = meta_demo_set;
  return demo;
}

}  // namespace qlr
