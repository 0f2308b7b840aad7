/*
 * Cuts text into lines and tokens and converts between tokens and numbers, with no use of the
 * locale. Lines and tokens are views into the caller's text, so that text must outlive them. The
 * number parsers take a whole token and refuse surrounding blanks or trailing characters, so a
 * caller isolates the token first, for example with first_token. Bad input yields an empty
 * optional, not an exception.
 */
#include "tuning/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/utf8.hpp"

namespace qlr::tuning {
namespace {

// Length of the white-space character starting at `at`, or 0 when there is none there.
std::size_t white_space_at(std::string_view s, std::size_t at) {
  std::size_t next = at;
  const std::optional<char32_t> c = decode_utf8(s, next);
  return c && is_unicode_white_space(*c) ? next - at : 0;
}

// Bytes to step over at `at`: one whole character, or a single byte that is not one.
std::size_t step_at(std::string_view s, std::size_t at) {
  // The minimum of 1 keeps the loop in first_token moving when the length is 0.
  return std::max<std::size_t>(utf8_sequence_length(s, at), 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> LineReader::next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t nl = rest_.find('\n');
  std::string_view line = rest_.substr(0, nl);
  // Without a newline the whole rest is consumed; npos + 1 would wrap to 0 and return the same
  // line forever.
  rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view first_token(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = white_space_at(text, i);
    if (n == 0) break;
    i += n;
  }
  const std::size_t begin = i;
  while (i < text.size() && white_space_at(text, i) == 0) i += step_at(text, i);
  // For empty or all-blank text begin equals the size, which substr accepts, giving an empty view.
  return text.substr(begin, i - begin);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : token) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: after 1844674407370955161 a final 5 gives
    // exactly the 64-bit maximum, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_decimal(std::string_view token) {
  // Validate the grammar first: from_chars alone would also take "inf", "nan" and hex forms.
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  const std::size_t mantissa_begin = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < token.size() && is_digit(token[i])) ++i, ++int_digits;
  if (i < token.size() && token[i] == '.') {
    ++i;
    while (i < token.size() && is_digit(token[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    const std::size_t exp_begin = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    // An exponent mark needs a digit after it, so "1e" and "1e+" are refused. The exponent loop
    // further down relies on this when it reads token[k].
    if (i == exp_begin) return std::nullopt;
  }
  if (i != token.size()) return std::nullopt;

  // from_chars takes no leading "+".
  const std::string_view body = token.substr(mantissa_begin);
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is overflow or underflow: decide by the decimal order of the first non-zero digit.
    const std::string_view mantissa = token.substr(mantissa_begin, mantissa_end - mantissa_begin);
    // Power of ten of the leading non-zero digit: "123.4" gives 2 and "0.001" gives -3.
    long long order = 0;
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first != std::string_view::npos) {
      order =
          first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
    }
    long long exponent = 0;
    if (mantissa_end < token.size()) {
      std::size_t k = mantissa_end + 1;
      const bool negative_exponent = token[k] == '-';
      if (token[k] == '+' || token[k] == '-') ++k;
      // Stopping once the exponent reaches a billion keeps a long run of digits from overflowing
      // it.
      for (; k < token.size() && exponent < 1'000'000'000; ++k) exponent = exponent * 10 + (token[k] - '0');
      if (negative_exponent) exponent = -exponent;
    }
    // Only the sign of the sum matters, since out-of-range values lie hundreds of powers from 1:
    // "0.001e400" gives -3 + 400 = 397, hence infinity.
    value = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // The sign is applied last, so "-0" gives negative zero and a negative overflow gives -infinity.
  return negative ? -value : value;
}

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed text of a double is 309 integer digits plus sign, point and the decimals.
  char buffer[340 + 32];
  // The 372 bytes leave room for 61 decimals even beside 309 integer digits, a sign and the point.
  const auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "NaN";
  return std::string(buffer, ptr);
}

}  // namespace qlr::tuning
