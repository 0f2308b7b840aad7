/*
 * Turns parameter values into display text and reads typed text back. The writers scale the value
 * and format it through fixed_text. The numeric parsers first strip a unit or side letter, pass
 * the rest to read_decimal or read_whole, which accept nothing but a complete number, and then
 * scale the result. A refusal travels up as nullopt. No state is kept between calls.
 */
#include "framework/params/value_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "common/numeric.hpp"

namespace qlr::framework {
namespace {

bool is_white(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// True when every digit of a written number is zero.
bool all_zero_digits(std::string_view text) noexcept {
  for (char c : text) {
    if (is_digit(c) && c != '0') return false;
  }
  return true;
}

}  // namespace

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  // The view still points into the caller's characters and lives only as long as they do.
  return text;
}

std::string fixed_text(double value, int decimals) {
  const int d = decimals < 0 ? 0 : decimals;
  // Up to 309 integer digits for the largest double, a sign, a point and the decimals.
  std::string out(320 + static_cast<std::size_t>(d), '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, d);
  // to_chars writes no terminator; r.ptr marks where the text ends.
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

std::string decimal_text(double value, int decimals) {
  // The sign can only be judged after rounding: at 1 decimal -0.04 becomes "-0.0" and loses it,
  // while -0.06 becomes "-0.1" and keeps it.
  std::string text = fixed_text(value, decimals);
  // Whatever rounds to zero reads as zero: tiny negatives and a negative half at 0 decimals alike.
  if (!text.empty() && text.front() == '-' && all_zero_digits(text)) text.erase(0, 1);
  return text;
}

std::string percent_text(float value, int decimals) {
  return fixed_text(static_cast<double>(value) * 100.0, decimals);
}

std::string db_text(float value, int decimals) {
  // 0.00001 is -100 dB. Zero and negative values leave here too, so log10 never gets them.
  if (value < 0.00001f) return "-inf";
  return decimal_text(20.0 * std::log10(static_cast<double>(value)), decimals);
}

std::string pan_text(float value) {
  // NaN fails every comparison below and would otherwise come out as a right-hand position.
  if (value != value) return "NaN";
  if (value == 0.0f) return "C";
  // The negative factor removes the sign, as the letter carries the side. A tiny offset keeps its
  // letter: -0.004 reads "0L".
  if (value < 0.0f) return fixed_text(-100.0 * value, 0) + "L";
  return fixed_text(100.0 * value, 0) + "R";
}

std::optional<double> read_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view body = text.substr(i);
  // Digits, an optional point and more digits, at least one digit; then an optional exponent.
  std::size_t j = 0, digits = 0;
  while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && is_digit(body[j])) ++j, ++digits;
  }
  // Refuses a lone sign or point, and guarantees that body is not empty when front() is read
  // below.
  if (digits == 0) return std::nullopt;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t exp_start = j;
    while (j < body.size() && is_digit(body[j])) ++j;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (j == exp_start) return std::nullopt;
  }
  // Leftover characters refuse the whole text, which is why callers strip units first.
  if (j != body.size()) return std::nullopt;
  // The shared reader wants a digit first; it reads a tiny magnitude as zero and refuses a huge one.
  std::string canonical;
  if (body.front() == '.') canonical.push_back('0');
  canonical.append(body);
  const auto value = parse_float<double>(canonical);
  if (!value) return std::nullopt;
  // The sign was taken off before reading and returns here, so "-0" gives negative zero.
  return negative ? -*value : *value;
}

std::optional<std::int32_t> read_whole(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view body = text.substr(i);
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  constexpr std::uint64_t kLimit = 1ull << 31;
  // On overflow from_chars leaves magnitude at 0, so the error code must be checked or a huge
  // number would read as zero.
  if (r.ec == std::errc::result_out_of_range || magnitude > kLimit) magnitude = kLimit;
  // Negated in 64 bits because 2^31 itself does not fit in 32: "-3000000000" gives -2147483648,
  // while "3000000000" gives 2147483647.
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  return static_cast<std::int32_t>(magnitude >= kLimit ? kLimit - 1 : magnitude);
}

std::string_view strip_suffix_repeats(std::string_view text, std::string_view suffix) noexcept {
  // Every text ends with an empty suffix and removing it changes nothing, so the loop would never
  // end.
  if (suffix.empty()) return text;
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::string_view strip_trailing_chars(std::string_view text, std::string_view chars) noexcept {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::optional<float> number_parse(std::string_view text, std::string_view unit) {
  // The unit must match exactly, spaces included: "5 Hz" reads as 5 with unit " Hz", but with "Hz"
  // the space left over makes read_decimal refuse it.
  const auto v = read_decimal(strip_suffix_repeats(text, unit));
  if (!v) return std::nullopt;
  return nearest_f32(*v);
}

std::optional<std::int32_t> whole_number_parse(std::string_view text, std::string_view unit) noexcept {
  return read_whole(strip_suffix_repeats(text, unit));
}

std::optional<float> percent_parse(std::string_view text) {
  const auto v = read_decimal(strip_trailing_chars(text, "% "));
  if (!v) return std::nullopt;
  return nearest_f32(*v / 100.0);
}

std::optional<float> db_parse(std::string_view text) {
  // The set contains f, so "-inf" and "-inf dB" both shrink to "-in", the form compared next.
  const std::string_view rest = strip_trailing_chars(text, " dDbBfFsS");
  if (equals_ignoring_case(rest, "-in")) return 0.0f;
  const auto x = read_decimal(rest);
  if (!x) return std::nullopt;
  if (!(*x > -100.0)) return 0.0f;
  // x * 0.05 is x / 20, so 20 dB gives 10^1 = 10.
  return nearest_f32(std::pow(10.0, *x * 0.05));
}

std::optional<float> pan_parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Taken before stripping, which removes the letter. For 'C' whatever precedes it is ignored.
  const char side = ascii_upper(text.back());
  if (side == 'C') return 0.0f;
  if (side != 'L' && side != 'R') return std::nullopt;
  const auto v = read_decimal(strip_trailing_chars(text, " cClLrR"));
  if (!v) return std::nullopt;
  // "25L" gives 25 / -100 = -0.25; a signed number flips the side, so "-25L" gives 0.25.
  return nearest_f32(side == 'L' ? *v / -100.0 : *v / 100.0);
}

bool boolean_parse(std::string_view text) noexcept {
  return equals_ignoring_case(text, "on") || equals_ignoring_case(text, "true");
}

std::optional<std::size_t> choice_parse(std::string_view text, std::span<const std::string> names) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With duplicate names the first index wins.
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

}  // namespace qlr::framework
