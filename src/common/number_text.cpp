/*
 * Converts between floating-point values and text with from_chars and to_chars, so the process
 * locale has no influence. Parsing demands that the whole text is one number; when from_chars
 * reports a value out of range, is_underflow decides between a signed zero and no result. Output
 * is either text with a bounded number of digits or, from shortest_digits, bare digits with a
 * decimal exponent.
 */
#include "common/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qlr {
namespace {

// True when a decimal text whose conversion overflowed or underflowed is a tiny magnitude: its first
// significant digit lies below the decimal point once the exponent is applied.
bool is_underflow(std::string_view text) {
  // from_chars gives the same error at both ends of the range, so the text itself has to tell:
  // "0.001e-400" has position -3 and sum -403, which is tiny, while "1e400" has position 0 and sum
  // 400, which is too large.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  bool seen_digit = false;
  bool after_point = false;
  long integer_digits = 0;
  long leading_fraction_zeros = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (!after_point) {
        // Leading zeros do not count: "007" has one integer digit, "100" has three.
        if (seen_digit || c != '0') ++integer_digits;
      } else if (!seen_digit && integer_digits == 0) {
        if (c == '0') ++leading_fraction_zeros;
      }
      if (c != '0') seen_digit = true;
    } else {
      break;
    }
  }
  // Decimal exponent of the first significant digit.
  const long position = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Further digits are dropped once the exponent has six, so that a long run of them cannot
      // overflow it.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return !seen_digit || position + exponent < 0;
}

}  // namespace

template <std::floating_point F>
std::optional<F> parse_float(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts "inf" and "nan"; JSON-like numbers must start with a digit after the sign.
  const char* digit = first + (*first == '-' ? 1 : 0);
  if (digit == last || *digit < '0' || *digit > '9') return std::nullopt;
  F value{};
  auto r = std::from_chars(first, last, value);
  // Trailing characters refuse the text, as in "1.5x". This test can come before the range check
  // because ptr is past the number even when its value is out of range.
  if (r.ptr != last) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    if (!is_underflow(text)) return std::nullopt;
    return *first == '-' ? -F(0) : F(0);
  }
  if (r.ec != std::errc{}) return std::nullopt;
  return value;
}

namespace {

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  char buf[400];  // the largest double has 309 digits before the point
  // The clamp keeps the text within the buffer: a sign, 309 digits, the point and 60 decimals make
  // 371 characters.
  const auto r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 60));
  return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string("0");
}

std::string general_text(double value, int precision) {
  if (!std::isfinite(value)) return non_finite_text(value);
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, std::clamp(precision, 1, 17));
  return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string("0");
}

// The template's body is in this source file, so other sources can link only the types
// instantiated here.
template std::optional<float> parse_float<float>(std::string_view);
template std::optional<double> parse_float<double>(std::string_view);

template <std::floating_point F>
ShortestDigits shortest_digits(F value) {
  ShortestDigits d;
  char buf[48];
  // Without a precision, to_chars writes the fewest digits that read back as the same F: 0.15
  // gives "1.5e-01", hence digits "15", count 2 and exponent -1. The sign is dropped by fabs and
  // is not part of the result.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  // Form: d[.ddd]e(+|-)XX
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p;  // 'e'
  const bool negative = *p == '-';
  ++p;
  int exponent = 0;
  for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  d.exponent = negative ? -exponent : exponent;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

template ShortestDigits shortest_digits<float>(float);
template ShortestDigits shortest_digits<double>(double);

}  // namespace qlr
