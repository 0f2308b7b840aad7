/*
 * Turns frequencies and lengths into display text, and typed lengths back into metric floats. Both
 * length parsers share one helper that settles the unit from the suffix before it reads the
 * number.
 */
#include "params/value_texts.hpp"

#include "common/numeric.hpp"
#include "framework/params/value_text.hpp"

namespace qlr {
namespace {

// Reads a length with a metric suffix of its own and the inch suffixes "in" and '"'.
std::optional<float> length_parse(std::string_view text, std::string_view metric_suffix, double per_inch,
                                  bool imperial) {
  std::string_view t = framework::trim(text);
  // Without a suffix the units in force decide: for centimetres, "10" gives 10, or 25.4 when
  // imperial is set.
  bool inches = imperial;
  if (t.ends_with("in")) {
    inches = true;
    t.remove_suffix(2);
  } else if (t.ends_with('"')) {
    inches = true;
    t.remove_suffix(1);
  } else if (t.ends_with(metric_suffix)) {
    inches = false;
    t.remove_suffix(metric_suffix.size());
  }
  // Trimmed again because cutting the suffix off "9.45 in" leaves a space behind.
  const auto v = framework::read_decimal(framework::trim(t));
  if (!v) return std::nullopt;
  return nearest_f32(inches ? *v * per_inch : *v);
}

}  // namespace

std::string freq_text(float hz) {
  return framework::fixed_text(hz, freq_display_decimals.load(std::memory_order_relaxed));
}

std::string centimetre_text(float cm, bool imperial) {
  // Rounding shows on the way back: 24 cm becomes "9.45 in", which parses to 24.003 cm.
  if (imperial) return framework::fixed_text(cm / 2.54, 2) + " in";
  return framework::fixed_text(cm, 1) + " cm";
}

std::optional<float> centimetre_parse(std::string_view text, bool imperial) {
  return length_parse(text, "cm", 2.54, imperial);
}

std::string millimetre_text(float mm, bool imperial) {
  if (imperial) return framework::fixed_text(mm / 25.4, 3) + " in";
  return framework::fixed_text(mm, 2) + " mm";
}

std::optional<float> millimetre_parse(std::string_view text, bool imperial) {
  return length_parse(text, "mm", 25.4, imperial);
}

}  // namespace qlr
