#pragma once
// Saved states made large by custom wavetables, as the benchmarks and the address-limit host hand them
// to a plug-in: the tables written into a fresh instance's saved state as its sound's JSON writes them.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace qlr::test {

/// The table of `frames` frames of slot k as the sound's JSON writes it.
inline std::string table_text(std::size_t k, std::size_t frames = 48) {
  std::string text = "[";
  char number[32];
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t j = 0; j < 2048; ++j) {
      const double v = std::sin(2.0 * M_PI * static_cast<double>(j * (k + 1)) / 2048.0) * (1.0 - 0.01 * i);
      std::snprintf(number, sizeof(number), "%.9g", v);
      if (text.size() > 1) text += ',';
      text += number;
    }
  return text + "]";
}

/// `saved` (a fresh instance's state) with three custom tables of 48 frames, and a fourth of `last`
/// frames when it is not 0, its length written again. `first_plays`: the first oscillator plays the
/// first custom table, so that a sound whose banks were not built is heard. Empty when the state does
/// not have the places where they go.
inline std::string with_tables(const std::string& saved, std::size_t last, bool first_plays = false) {
  if (saved.size() < 8) return {};
  std::string text = saved.substr(8);
  const std::string from = "\\\"custom_wavetables\\\":[null,null,null,null]";
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return {};
  if (first_plays) {
    const std::string wave = "\\\"wavetable_idx\\\":0";
    const std::size_t first = text.find(wave);
    if (first == std::string::npos) return {};
    text[first + wave.size() - 1] = '4';
  }
  text.replace(at, from.size(),
               "\\\"custom_wavetables\\\":[" + table_text(0) + "," + table_text(1) + "," + table_text(2) +
                   "," + (last ? table_text(3, last) : std::string("null")) + "]");
  std::string out(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text;
}

}  // namespace qlr::test
