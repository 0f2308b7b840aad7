#pragma once
// The JSON writer in its two forms. Compact: no white space at all. Indented: two spaces per level,
// every member and element on a line of its own, ": " after a key, "{}" and "[]" for empty ones, no
// line break after the last closing bracket.
//
// Numbers: integers in plain decimal; floats in the shortest text that reads back to the same value of
// their own width (a 32-bit value is shortened as one), always showing a "." or an exponent, plain
// decimal from 1e-6 up to below 1e13 (32-bit) or 1e16 (64-bit) and the exponent form outside
// (1e-7, 1.5e20); 0.0 and -0.0 for zeros; null for NaN and infinities.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlr::json {

class Value;

enum class Style : std::uint8_t { Compact, Indented };

/// Appends the JSON text of a float of the given width (see above).
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);
/// Appends a JSON string: quotes, backslash, \b \f \n \r \t and \u00xx for other control characters;
/// everything else, "/" and bytes from 0x7F up included, as it is.
void append_string(std::string& out, std::string_view text);

/// Builds one JSON document. Every value written inside an array becomes its next element; inside an
/// object, key() comes before each value. Separators, line breaks and indentation are the writer's.
class Writer {
 public:
  explicit Writer(Style style) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  /// Writes the separator, the indentation and the key with its colon; the next value is its value.
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void uint(std::uint64_t u);
  void integer(std::int64_t i);
  void f32(float f);
  void f64(double d);
  void string(std::string_view s);
  /// Writes a value tree as held; objects keep their (byte-ordered) key order.
  void value(const Value& v);

  /// The text written so far.
  const std::string& text() const noexcept { return out_; }
  std::string take() noexcept { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t depth);

  Style style_;
  std::string out_;
  // One entry per open array or object: whether nothing has been written into it yet.
  std::vector<bool> empty_;
  bool after_key_ = false;
};

/// A value tree as compact or indented text.
std::string write_value(const Value& v, Style style);

}  // namespace qlr::json
