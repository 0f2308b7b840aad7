#pragma once
// The value texts that only this synthesizer's parameters use: the oscillator frequency, which follows
// the editor's choice of decimals, and the physical lengths of the medium, which follow the units
// preference (centimetres and millimetres, or inches).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlr {

/// Decimals of the oscillator frequency text, 2 at start. The editor copies its preference here at the
/// start of every frame; texts read it when they are made. One per process, shared by all instances.
inline std::atomic<std::uint8_t> freq_display_decimals{2};

/// The frequency with freq_display_decimals decimals, halves to even (the unit " Hz" is the parameter's).
std::string freq_text(float hz);
/// The same text under the name the editor's frequency knobs use for it.
inline std::string format_freq_value(float hz) { return freq_text(hz); }

/// [thread-safe] Whether lengths show in inches: the process-wide mirror of the units preference.
bool length_units_imperial() noexcept;

/// Metric: 1 decimal and " cm" (24.0 cm); imperial: value / 2.54 with 2 decimals and " in" (9.45 in).
std::string centimetre_text(float cm, bool imperial);
/// A trailing "in" or '"' reads inches, "cm" centimetres, neither the units in force; the rest is a
/// decimal number. Inches are multiplied by 2.54.
std::optional<float> centimetre_parse(std::string_view text, bool imperial);
/// Metric: 2 decimals and " mm" (1.48 mm); imperial: value / 25.4 with 3 decimals and " in" (0.058 in).
std::string millimetre_text(float mm, bool imperial);
/// As centimetre_parse, with "mm" and 25.4.
std::optional<float> millimetre_parse(std::string_view text, bool imperial);

}  // namespace qlr
