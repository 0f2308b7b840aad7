#pragma once
// Text helpers shared by the tuning readers and writers: line splitting, the first token between
// Unicode white space, the strict number grammars of the tuning formats and locale-free fixed-point number
// text. Everything here works on UTF-8 and never throws on malformed bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlr::tuning {

/// Walks the lines of a text without copying it: split at "\n", a "\r" right before a "\n" dropped, and
/// an empty piece after the last "\n" not counted as a line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  /// The next line, or nothing at the end of the text.
  std::optional<std::string_view> next();
  /// Bytes not yet read.
  std::size_t remaining_bytes() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

/// The first run of text between Unicode white space, or an empty view when there is none.
std::string_view first_token(std::string_view text);

/// An optional "+" then decimal digits only, at least one, fitting in 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view token);

/// A decimal number: optional sign, digits with an optional point (digits on at least one side), an
/// optional exponent. Magnitudes beyond the double range read as infinity, tiny ones as zero.
std::optional<double> parse_decimal(std::string_view token);

/// The value with exactly `decimals` digits after the point, correctly rounded (exact ties to even),
/// never with an exponent. Infinities read "inf" / "-inf", a NaN reads "NaN".
std::string format_fixed(double value, int decimals);

}  // namespace qlr::tuning
