#pragma once
// Turning the table the oscillators play into files: repairing keys no file may hold, measuring a
// repeating table's degrees, and describing where the table came from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/key_table.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// What a repaired key is set to: key 0 of standard tuning.
inline constexpr double kRepairedKeyHz = 8.1757989156437;

/// A table with every key a finite positive frequency, and the lowest key that had to be repaired.
struct SanitizedKeyTable {
  KeyTable table;
  std::optional<std::uint8_t> first_repaired_key;
};

/// Replaces every key that is not a finite number above 0 by kRepairedKeyHz. [thread-safe]
SanitizedKeyTable sanitize_key_table(const KeyTable& table);

/// The key at or below the root from which one whole period of p keys fits below key 128.
/// [thread-safe]
std::uint8_t period_start_key(std::uint8_t root_key, std::uint32_t period);

/// Cents degrees 1200 × log2(table[base + k] ÷ reference_hz) for k = first … last; keys beyond 127
/// are never read. [thread-safe]
std::vector<ScaleDegree> observed_degrees(const KeyTable& table, std::size_t base_key, double reference_hz,
                                          std::size_t first, std::size_t last);

/// "from OSC 1+3 · root 69 @ 432.000 Hz · without meta" (or "· with 2 meta"). [thread-safe]
std::string live_table_description(std::uint8_t source_oscs, std::uint8_t root_key, double root_hz,
                                   std::optional<std::size_t> meta_count);

/// The one-based decimal numbers of the set bits among the lowest n (at most 64). [thread-safe]
std::vector<std::string> set_bits_to_strings(std::uint64_t bits, std::size_t n);

}  // namespace qlr
