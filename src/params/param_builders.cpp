/*
 * Builds float parameters whose text matches their kind of quantity. Each builder passes name,
 * default and range to FloatParam, then attaches what that kind needs: a unit, a smoother, a
 * formatter and, for some, a parser for typed text.
 */
#include "params/param_builders.hpp"

#include <utility>

#include "framework/params/value_text.hpp"
#include "params/value_texts.hpp"

namespace qlr::param_build {

// The number of decimals is captured by value because the formatter runs after this call has
// returned. No parser is attached here. The unit is used as given, so callers include the leading
// space, as in " ct".
FloatParam decimal_float(std::string name, float default_value, FloatRange range, int decimals,
                         std::string unit, SmoothingStyle smoothing) {
  return FloatParam(std::move(name), default_value, range)
      .with_unit(std::move(unit))
      .with_smoother(smoothing)
      .with_value_to_text([decimals](float v) { return framework::decimal_text(v, decimals); });
}

FloatParam percent_float(std::string name, float default_value, FloatRange range, SmoothingStyle smoothing) {
  return FloatParam(std::move(name), default_value, range)
      .with_unit(" %")
      .with_smoother(smoothing)
      .with_value_to_text([](float v) { return framework::percent_text(v, 0); })
      .with_text_to_value([](std::string_view t) { return framework::percent_parse(t); });
}

FloatParam decibel_float(std::string name, float default_value, FloatRange range, SmoothingStyle smoothing) {
  return FloatParam(std::move(name), default_value, range)
      .with_unit(" dB")
      .with_smoother(smoothing)
      .with_value_to_text([](float v) { return framework::db_text(v, 2); })
      .with_text_to_value([](std::string_view t) { return framework::db_parse(t); });
}

// Takes no smoothing style and sets no unit.
FloatParam pan_float(std::string name, float default_value, FloatRange range) {
  return FloatParam(std::move(name), default_value, range)
      .with_value_to_text([](float v) { return framework::pan_text(v); })
      .with_text_to_value([](std::string_view t) { return framework::pan_parse(t); });
}

// Only the formatter is attached, with no parser and no smoother.
FloatParam freq_float(std::string name, float default_value, FloatRange range) {
  return FloatParam(std::move(name), default_value, range).with_unit(" Hz").with_value_to_text([](float v) {
    return freq_text(v);
  });
}

// The unit system is asked for inside both lambdas, at each conversion, so a changed setting
// applies to existing parameters. Formatter and parser must ask the same setting, or typed text
// would be read in another unit than the one shown. No fixed unit is set, since it would be wrong
// for one of the two systems.
FloatParam centimetre_float(std::string name, float default_value, FloatRange range,
                            SmoothingStyle smoothing) {
  return FloatParam(std::move(name), default_value, range)
      .with_smoother(smoothing)
      .with_value_to_text([](float v) { return centimetre_text(v, length_units_imperial()); })
      .with_text_to_value([](std::string_view t) { return centimetre_parse(t, length_units_imperial()); });
}

// Follows the same scheme as centimetre_float, with the millimetre formatter and parser; the two
// must be exchanged as a pair.
FloatParam millimetre_float(std::string name, float default_value, FloatRange range,
                            SmoothingStyle smoothing) {
  return FloatParam(std::move(name), default_value, range)
      .with_smoother(smoothing)
      .with_value_to_text([](float v) { return millimetre_text(v, length_units_imperial()); })
      .with_text_to_value([](std::string_view t) { return millimetre_parse(t, length_units_imperial()); });
}

}  // namespace qlr::param_build
