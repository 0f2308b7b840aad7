#pragma once
// Locale-free number text. A host may have set a locale with a decimal comma; everything that turns
// numbers into text or back goes through std::to_chars/std::from_chars, which ignore the locale.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qlr {

/// Decimal text of an integer: "-" for negatives, no leading zeros.
template <std::integral I>
std::string integer_text(I value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

/// Appends the decimal text of an integer to `out`.
template <std::integral I>
void append_integer(std::string& out, I value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

/// The value in fixed-point form with exactly `decimals` decimals (0 to 60), correctly rounded; a negative
/// value keeps its minus sign even when it rounds to zero ("-0", "-0.00"). Non-finite values read "nan",
/// "inf" and "-inf".
std::string fixed_text(double value, int decimals);

/// The value with at most `precision` significant digits (1 to 17) in the shorter of fixed and scientific
/// form, trailing zeros dropped, as the C library's "%g" writes it in the C locale ("0.5", "1e+06").
/// Non-finite values read "nan", "inf" and "-inf".
std::string general_text(double value, int precision = 6);

/// Text built in a caller's buffer without allocating: pieces of text, integers in decimal and
/// unsigned integers in hexadecimal. What does not fit is cut; the buffer always ends in a NUL.
class BufferText {
 public:
  explicit BufferText(std::span<char> buffer) noexcept : buffer_(buffer) {
    if (!buffer_.empty()) buffer_[0] = '\0';
  }
  BufferText& operator<<(std::string_view text) noexcept {
    for (char c : text) put(c);
    return *this;
  }
  BufferText& operator<<(const char* text) noexcept { return *this << std::string_view(text); }
  template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>)
  BufferText& operator<<(I value) noexcept {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    return *this << std::string_view(digits, r.ptr);
  }
  /// `value` in lower-case hexadecimal, zero-padded to at least `min_digits` digits.
  BufferText& hex(std::uint64_t value, int min_digits = 1) noexcept {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value, 16);
    for (auto n = r.ptr - digits; n < min_digits; ++n) put('0');
    return *this << std::string_view(digits, r.ptr);
  }
  std::string_view view() const noexcept { return std::string_view(buffer_.data(), size_); }
  const char* c_str() const noexcept { return buffer_.empty() ? "" : buffer_.data(); }

 private:
  void put(char c) noexcept {
    if (size_ + 1 >= buffer_.size()) return;
    buffer_[size_++] = c;
    buffer_[size_] = '\0';
  }
  std::span<char> buffer_;
  std::size_t size_ = 0;
};

/// Parses the whole text as a decimal integer of type I (an optional leading "-" for signed types,
/// no "+", no white space); nothing when the text is not one or the value does not fit.
template <std::integral I>
std::optional<I> parse_integer(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  I value{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

/// Parses the whole text as a decimal floating-point number ("1.5", "-2e3"; no "+", no white space,
/// no "inf"/"nan"); nothing when the text is not one or its magnitude exceeds the type's range.
/// Values too small for the type read as zero of the same sign.
template <std::floating_point F>
std::optional<F> parse_float(std::string_view text);

/// The shortest decimal digits that read back to |value| in its own width, and the decimal exponent of
/// the first digit: |value| = d1.d2d3... x 10^exponent. Only for finite, non-zero values.
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exponent = 0;
};
template <std::floating_point F>
ShortestDigits shortest_digits(F value);

}  // namespace qlr
