#pragma once
// Value texts and parse rules shared by parameters. Every number is written and read locale-free.
//
// "Written with d decimals" means the correctly rounded decimal form of the value with exactly d
// decimals, halves to even. Parsers get text that the caller has trimmed of surrounding white space and
// return nothing when the text does not yield a value; clamping into a range happens later, when the
// value is normalized.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qlr::framework {

/// The text without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string_view trim(std::string_view text) noexcept;

/// `value` with exactly `decimals` decimals, halves to even; a negative zero keeps its sign.
std::string fixed_text(double value, int decimals);

/// `value` with `decimals` decimals; a text that rounds to zero is written without a sign (0.0, never -0.0).
std::string decimal_text(double value, int decimals);
/// value x 100 with `decimals` decimals; no percent sign (a unit supplies it where wanted).
std::string percent_text(float value, int decimals);
/// "-inf" below 0.00001, otherwise 20 log10(value) as decimal_text.
std::string db_text(float value, int decimals);
/// "C" at exactly 0, "25L" for -0.25, "100R" for 1, "NaN" for NaN.
std::string pan_text(float value);

/// A decimal number: optional sign, digits with an optional point (".5" and "5." included), optional
/// exponent. No white space, no "inf" or "nan". Nothing when out of the double range.
std::optional<double> read_decimal(std::string_view text);
/// A whole decimal number with an optional sign, saturated to 32 bits.
std::optional<std::int32_t> read_whole(std::string_view text) noexcept;

/// `text` with every trailing repetition of `suffix` removed.
std::string_view strip_suffix_repeats(std::string_view text, std::string_view suffix) noexcept;
/// `text` with every trailing character that occurs in `chars` removed.
std::string_view strip_trailing_chars(std::string_view text, std::string_view chars) noexcept;

/// Every trailing repetition of the unit removed, the rest read as a decimal number.
std::optional<float> number_parse(std::string_view text, std::string_view unit);
/// As number_parse, for a whole number.
std::optional<std::int32_t> whole_number_parse(std::string_view text, std::string_view unit) noexcept;
/// Trailing '%' and ' ' removed, the number divided by 100.
std::optional<float> percent_parse(std::string_view text);
/// Trailing " dDbBfFsS" removed; "-in" in any case gives 0; otherwise 10^(x/20) for x > -100, else 0.
std::optional<float> db_parse(std::string_view text);
/// The last character decides: 'C' gives 0, 'L' the number / -100, 'R' the number / 100 (any case).
std::optional<float> pan_parse(std::string_view text);
/// "on" or "true" in any letter case; anything else is off.
bool boolean_parse(std::string_view text) noexcept;
/// The index of the name that equals the text exactly, letter case included.
std::optional<std::size_t> choice_parse(std::string_view text, std::span<const std::string> names) noexcept;

}  // namespace qlr::framework
