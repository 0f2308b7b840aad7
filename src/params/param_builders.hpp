#pragma once
// Short ways to build the float parameters of the set with their value-text rules, so that each
// definition reads like a row of the parameter tables: name, default, range, decimals, unit, smoothing.
//
// Units follow the kind of value, one rule each, and stand a space after the number: fractions of a
// level, amount, mix or width in percent (" %"), times in " ms", frequencies in " Hz", pitch in " ct",
// gains in " dB", phases and wave delays in cycles (" cyc"), angles in " °", physical quantities in
// their SI units; positions and shapes (morph, curves, exciter position, resonance, refraction) are
// plain numbers.

#include <string>

#include "framework/params/param.hpp"

namespace qlr::param_build {

using framework::FloatParam;
using framework::FloatRange;
using framework::SmoothingStyle;

constexpr FloatRange linear(float min, float max) { return FloatRange::linear(min, max); }
constexpr FloatRange skewed(float min, float max, float factor) {
  return FloatRange::skewed(min, max, factor);
}
constexpr SmoothingStyle no_smoothing() { return SmoothingStyle::none(); }
constexpr SmoothingStyle linear_ms(float ms) { return SmoothingStyle::linear(ms); }
constexpr SmoothingStyle logarithmic_ms(float ms) { return SmoothingStyle::logarithmic(ms); }

/// decimal_text with `decimals` and the number parse.
FloatParam decimal_float(std::string name, float default_value, FloatRange range, int decimals,
                         std::string unit = {}, SmoothingStyle smoothing = {});
/// A fraction (a level, amount, mix or width) shown and typed as percent: percent_text with 0 decimals,
/// percent_parse, unit " %".
FloatParam percent_float(std::string name, float default_value, FloatRange range,
                         SmoothingStyle smoothing = {});
/// A linear gain shown and typed in decibels: db_text with 2 decimals, db_parse, unit " dB".
FloatParam decibel_float(std::string name, float default_value, FloatRange range, SmoothingStyle smoothing);
/// pan_text and pan_parse.
FloatParam pan_float(std::string name, float default_value, FloatRange range);
/// The oscillator frequency text with the number parse and unit " Hz".
FloatParam freq_float(std::string name, float default_value, FloatRange range);
/// A length kept in centimetres, shown in cm or inches.
FloatParam centimetre_float(std::string name, float default_value, FloatRange range,
                            SmoothingStyle smoothing);
/// A length kept in millimetres, shown in mm or inches.
FloatParam millimetre_float(std::string name, float default_value, FloatRange range,
                            SmoothingStyle smoothing);

}  // namespace qlr::param_build
