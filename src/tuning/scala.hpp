#pragma once
// The scale record and its text form, the Scala scale file (.scl).
//
// A scale lists its degrees above an implicit 1/1; the last degree is the period the scale repeats
// at. The reader follows the file format closely and strictly: comments start with "!", the first
// other line is the description, the next one the degree count, then one degree per line, where
// only the first token counts. A token with a point is cents, one with a slash a ratio, a bare
// integer a ratio over 1. The declared count only bounds the reading; it never sizes an allocation.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace qlr {

/// One degree of a scale: an interval above the implicit 1/1, in cents or as a frequency ratio.
struct ScaleDegree {
  /// An interval in cents.
  struct Cents {
    double value = 0.0;
    bool operator==(const Cents&) const = default;
  };
  /// A frequency ratio; a denominator of 0 counts as 1 when converted.
  struct Ratio {
    std::uint64_t numerator = 1;
    std::uint64_t denominator = 1;
    bool operator==(const Ratio&) const = default;
  };

  std::variant<Cents, Ratio> value;

  ScaleDegree(Cents c) : value(c) {}
  ScaleDegree(Ratio r) : value(r) {}
  static ScaleDegree cents_of(double cents) { return Cents{cents}; }
  static ScaleDegree ratio_of(std::uint64_t numerator, std::uint64_t denominator) {
    return Ratio{numerator, denominator};
  }

  /// The frequency ratio: n ÷ max(d, 1), or 2^(cents / 1200).
  double ratio() const;
  /// The interval in cents: 1200 × log2 of the ratio, or the cents unchanged.
  double cents() const;

  bool operator==(const ScaleDegree&) const = default;
};

/// A scale: its name, the description line it was read with, and its degrees (the last is the period).
struct Scale {
  std::string name;
  std::string description;
  std::vector<ScaleDegree> degrees;

  bool operator==(const Scale&) const = default;
};

/// Reads Scala text. `fallback_name` becomes the name when the description line is blank.
/// [thread-safe]
Result<Scale> parse_scl(std::string_view text, std::string_view fallback_name);

/// Reads a .scl file, with the file's stem as the fallback name. [thread-safe]
Result<Scale> load_scl_file(const std::filesystem::path& path);

/// The Scala text of a scale: the export header, the name, the count and one line per degree.
/// [thread-safe]
std::string write_scl(const Scale& scale);

}  // namespace qlr
