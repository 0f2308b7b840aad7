#pragma once
// Reads JSON text token by token. Both the value-tree parse and the record readers that work straight
// from text use it, so the syntax rules and their error texts exist once. Every error it reports ends
// with " at line L column C" (lines from 1, columns in bytes from 1).
//
// Hostile input is expected: nesting deeper than kMaxDepth arrays and objects is refused before any
// recursion goes further, strings are validated as UTF-8, and nothing is allocated from a count
// written in the text.
//
// One reader belongs to one thread at a time; separate readers share nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/errors.hpp"
#include "json/value.hpp"

namespace qlr::json {

/// Deepest accepted nesting of arrays and objects.
inline constexpr std::size_t kMaxDepth = 128;

class TextReader {
 public:
  explicit TextReader(std::string_view text) noexcept : text_(text) {}

  /// What starts at the next token (white space skipped).
  enum class Next : std::uint8_t { Null, True, False, Number, String, Array, Object, End, Other };
  Next peek() noexcept;

  // Each of these reads one token of the named kind at the current position and returns false with
  // the error set when the text there is not one.
  bool read_null();
  bool read_bool(bool& out);
  bool read_number(Number& out);
  bool read_string(std::string& out);
  /// Checks a string token as read_string() does, without unescaping it: `size` is the length of the
  /// text it stands for.
  bool check_string(std::size_t& size);

  /// Consumes "[" and enters the array.
  bool begin_array();
  /// Before element `index` (from 0): consumes the separator or the closing "]"; `more` tells which.
  bool next_element(std::size_t index, bool& more);
  /// Consumes "{" and enters the object.
  bool begin_object();
  /// Before member `index` (from 0): consumes the separator, the key and ":", or the closing "}".
  bool next_key(std::size_t index, std::string& key, bool& more);

  /// Skips one value of any kind.
  bool skip_value();
  /// Reads one value of any kind into a tree.
  bool parse_value(Value& out);
  /// Succeeds when only white space is left.
  bool finish();

  /// Offset of the next unread byte (after white space once peek() has run).
  std::size_t offset() const noexcept { return pos_; }
  /// Offset of the opening quote of the key next_key() read last.
  std::size_t key_offset() const noexcept { return key_pos_; }

  // Failure: the message gets the position appended. Each returns false for `return r.fail(...)`.
  bool fail(std::string_view message) { return fail_at(pos_, message); }
  bool fail_at(std::size_t offset, std::string_view message);
  /// Invalid-type error describing the value that starts here (a syntax error in it wins).
  bool type_error(std::string_view expected);

  bool failed() const noexcept { return failed_; }
  const std::string& error() const noexcept { return error_; }

 private:
  void skip_white() noexcept;
  bool read_ident(std::string_view word);
  bool read_escape(std::string& out);
  /// Reads a string token into `out`, or only checks it when `out` is null; `size` is its text's length.
  bool scan_string(std::string* out, std::size_t& size);
  bool enter(char open);
  bool leave();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t key_pos_ = 0;
  std::string error_;
  bool failed_ = false;
  std::string scratch_;
};

}  // namespace qlr::json
