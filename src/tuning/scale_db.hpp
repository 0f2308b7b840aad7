#pragma once
// The tunings compiled into the program: thirteen built-in Scala scales and the scale database of
// thirty entries the tuning room browses, with the conversions and the search over them.
//
// An entry's pitches come from a built-in scale, a Scala text of its own, or a plain list of
// frequencies that is repeated by octaves from the root key. Only the frequency lists are clamped
// to the audible range; scales are laid on the keyboard exactly as their arithmetic gives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "state/key_table.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// One built-in scale: its list name, a one-sentence description, and its complete Scala text.
struct BuiltinScale {
  std::string_view name;
  std::string_view description;
  std::string_view scala;
};

/// Number of built-in scales and of database entries.
inline constexpr std::size_t kBuiltinScaleCount = 13;
inline constexpr std::size_t kScaleDatabaseSize = 30;

/// The thirteen built-in scales, addressed by index 0-12.
std::span<const BuiltinScale, kBuiltinScaleCount> builtin_scala_texts();

/// Where a database entry's pitches come from.
struct TuningSource {
  /// A Scala text of the entry's own.
  struct ScalaText {
    std::string text;
  };
  /// Index into builtin_scala_texts (0-12 are valid).
  struct Builtin {
    std::size_t index = 0;
  };
  /// Frequencies in Hz, one key each, repeated by octaves.
  struct Frequencies {
    std::vector<double> hz;
  };

  std::variant<ScalaText, Builtin, Frequencies> value;
};

/// One row of the scale database.
struct ScaleEntry {
  TuningSource source;
  std::string name;
  std::vector<std::string> sectors;
  std::vector<std::string> tags;
  std::string subtitle;
  std::string description;
  std::uint8_t category = 0;  ///< 0, 1 or 2: shown as "MISVRA", "TRADITIO" and "CALCVLVS"
};

/// The thirty database entries, addressed by row number. [thread-safe]
const std::vector<ScaleEntry>& scale_database();

/// Frequency-list tables are clamped to this range; tables laid from scales are not.
inline constexpr double kMinListHz = 0.05;
inline constexpr double kMaxListHz = 24000.0;

/// The entry laid on the keyboard from the root; nothing when its scale does not parse.
/// [thread-safe]
std::optional<KeyTable> tuning_to_key_table(const ScaleEntry& entry, std::uint8_t root_key, double root_hz);

/// One label per degree ("702.0¢") or per listed frequency ("136.10 Hz"); empty when unparsable.
/// [thread-safe]
std::vector<std::string> tuning_degree_labels(const ScaleEntry& entry);

/// The first min(n, size) degrees as whole cents without unit ("702"). [thread-safe]
std::vector<std::string> degrees_to_cents_rows(std::span<const ScaleDegree> degrees, std::size_t n);

/// The row numbers, ascending, of the entries matching the query and the optional filters.
/// [thread-safe]
std::vector<std::size_t> search_scale_database(std::string_view query, std::optional<std::string_view> sector,
                                               std::optional<std::uint8_t> category);

/// The text test of the search; the query must already be trimmed and lower-cased. [thread-safe]
bool scale_database_entry_matches(std::string_view lowered_query, const ScaleEntry& entry);

/// The name of the first built-in scale that lays out to this table at the given root (or at the
/// house root, key 69 at 432 Hz); nothing when none does. [thread-safe]
std::optional<std::string> identify_builtin_table(const KeyTable& table, std::uint8_t root_key,
                                                  double root_hz);

}  // namespace qlr
