/*
 * Walks a JSON text with one cursor, pos_, and turns its bytes into tokens, checked-and-skipped
 * values or a Value tree. peek() classifies the next token without consuming it, and the read
 * functions then consume it or fail. Containers follow a fixed order of calls: begin_array() or
 * begin_object(), then next_element() or next_key() with an index counting from 0, with one value
 * read after each, until `more` comes back false. parse_value() and skip_value() run that order
 * recursively. Failure is sticky, so callers stop at the first false. scratch_ is shared by
 * several functions, and its content does not outlast the call that filled it.
 */
#include "json/text_reader.hpp"

#include <algorithm>
#include <utility>

#include "common/number_text.hpp"
#include "common/utf8.hpp"
#include "json/room_ahead.hpp"
#include "json/scan.hpp"

namespace qlr::json {
namespace {

/// A string read past this length reserves room for the rest of the input at once.
constexpr std::size_t kLongString = 64 * 1024;
/// Plain bytes of a string are scanned and copied this many at a time.
constexpr std::size_t kPiece = 64 * 1024;

// Returns -1 for a byte that is no hex digit, so the sign has to be tested before the result is
// used. Both 'b' and 'B' give 11.
int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A plain range test is also defined for negative char values, which bytes from 0x80 up can be;
// std::isdigit is not.
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Stops at anything but the four white space bytes of JSON. A form feed, for one, is left for the
// caller to refuse.
void TextReader::skip_white() noexcept {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++pos_;
  }
}

// The first byte alone decides, so "nul" still answers Null and the error comes from read_null().
// Nothing but white space is consumed and no error is set, so peeking twice gives the same answer.
TextReader::Next TextReader::peek() noexcept {
  skip_white();
  if (pos_ >= text_.size()) return Next::End;
  switch (text_[pos_]) {
    case 'n':
      return Next::Null;
    case 't':
      return Next::True;
    case 'f':
      return Next::False;
    case '"':
      return Next::String;
    case '[':
      return Next::Array;
    case '{':
      return Next::Object;
    case '-':
      return Next::Number;
    default:
      return is_digit(text_[pos_]) ? Next::Number : Next::Other;
  }
}

bool TextReader::fail_at(std::size_t offset, std::string_view message) {
  if (failed_) return false;  // the first error is the one reported
  failed_ = true;
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = offset < text_.size() ? offset : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // The column of the offending byte; at the end of the text, of the last byte.
  const std::size_t column = (offset < text_.size() ? offset + 1 : text_.size()) - line_start;
  error_.assign(message);
  error_ += " at line ";
  append_integer(error_, line);
  error_ += " column ";
  append_integer(error_, column);
  return false;
}

// Matches byte by byte so that the error points at the first wrong byte: "trux" fails at offset 3.
// The byte after the word is not looked at; in "nullx" the x is left for whatever reads next.
bool TextReader::read_ident(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != word[i]) return fail("expected ident");
    ++pos_;
  }
  return true;
}

bool TextReader::read_null() {
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  // Tested here so that another kind of token is reported as "expected value"; read_ident() would
  // say "expected ident".
  if (text_[pos_] != 'n') return fail("expected value");
  return read_ident("null");
}

// `out` is written before the rest of the word is checked, so it means something only when the
// result is true.
bool TextReader::read_bool(bool& out) {
  const Next n = peek();
  if (n == Next::True) {
    out = true;
    return read_ident("true");
  }
  if (n == Next::False) {
    out = false;
    return read_ident("false");
  }
  return fail(n == Next::End ? "EOF while parsing a value" : "expected value");
}

// Scans the number once, collecting digits and exponent, then picks the narrowest exact form:
// UInt, NegInt, or Float for anything with a fraction or exponent or outside the integer ranges.
// Scanning stops at the first byte that cannot continue the number, which is left unread.
bool TextReader::read_number(Number& out) {
  skip_white();
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (pos_ < size && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= size) return fail(negative ? "invalid number" : "EOF while parsing a value");
  // The digits of integer and fraction part as one integer, while it has at most 19 digits.
  std::uint64_t mantissa = 0;
  // Goes on counting after the mantissa stops growing at 19 digits, so a count above 19 tells
  // later steps that the mantissa is incomplete. Nineteen nines still fit in 64 bits, so the sum
  // cannot overflow.
  int digits = 0;
  auto take_digits = [&] {
    for (; pos_ < size && is_digit(text_[pos_]); ++pos_) {
      if (digits < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
      ++digits;
    }
  };
  // A leading zero must stand alone, so "01" fails at the 1. The zero is not counted as a digit:
  // "0.001" ends with digits 3, integer_digits 0 and mantissa 1.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < size && is_digit(text_[pos_])) return fail("invalid number");
  } else if (is_digit(text_[pos_])) {
    take_digits();
  } else {
    return fail(negative ? "invalid number" : "expected value");
  }
  // Saved before the fraction is read, because take_digits() goes on adding to the same counters.
  const int integer_digits = digits;
  const std::uint64_t integer_part = mantissa;
  bool is_float = false;
  if (pos_ < size && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= size || !is_digit(text_[pos_])) return fail("invalid number");
    take_digits();
  }
  int exponent = 0;
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool negative_exponent = false;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) negative_exponent = text_[pos_++] == '-';
    if (pos_ >= size || !is_digit(text_[pos_])) return fail("invalid number");
    for (; pos_ < size && is_digit(text_[pos_]); ++pos_) {
      // Stops growing at six digits, at most 999999, so a long exponent cannot overflow the int.
      // The remaining digits are still consumed, and a value this large is far outside the fast
      // path below.
      if (exponent < 100000) exponent = exponent * 10 + (text_[pos_] - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (!is_float) {
    // An integer of up to 19 digits always fits; 20 digits may.
    std::uint64_t u = integer_part;
    bool fits = integer_digits <= 19;
    // The mantissa holds the first 19 digits, and the twentieth is the byte just read. For
    // 18446744073709551615 the limit is (UINT64_MAX - 5) / 10 = 1844674407370955161, equal to u,
    // so it fits. Ending in 6, the limit drops by one and the number becomes a float.
    if (integer_digits == 20) {
      const auto last = static_cast<std::uint64_t>(text_[pos_ - 1] - '0');
      fits = u <= (UINT64_MAX - last) / 10;
      u = u * 10 + last;
    }
    if (fits && !negative) {
      out = Number{Value::Kind::UInt, u, 0, 0};
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (fits && u != 0 && u <= kMinMagnitude) {
      // 2^63 has no positive int64 counterpart, so the lowest value is named directly instead of
      // being negated.
      const std::int64_t i = u == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(u);
      out = Number{Value::Kind::NegInt, 0, i, 0};
      return true;
    }
    // "-0" and integers outside the 64-bit ranges are floats.
  }
  // Exact when the digits and the power of ten are both exact doubles: one rounding, the correct one.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Each fraction digit moved into the mantissa lowers the power of ten by one: "1.25" has
  // mantissa 125 and scale 0 - (3 - 1) = -2.
  const int scale = exponent - (digits - integer_digits);
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double d = static_cast<double>(mantissa);
    // Negative scales divide by an exact power, as 125 / 100, because 0.01 itself is not an exact
    // double and multiplying by it would round twice.
    d = scale >= 0 ? d * kPow10[scale] : d / kPow10[-scale];
    out = Number{Value::Kind::Float, 0, 0, negative ? -d : d};
    return true;
  }
  // Converts the original text, sign included, since the mantissa and exponent collected above may
  // have been cut short.
  const auto d = parse_float<double>(text_.substr(start, pos_ - start));
  if (!d) return fail_at(start, "number out of range");
  out = Number{Value::Kind::Float, 0, 0, *d};
  return true;
}

bool TextReader::read_escape(std::string& out) {
  // pos_ is just after the backslash.
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      // Steps back so that the error points at the unknown letter, not at the byte after it.
      --pos_;
      return fail("invalid escape");
  }
  // Reads exactly four hex digits into `unit`, most significant first; the error points at the
  // first byte that is not one.
  auto hex4 = [&](char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const int h = hex_digit(text_[pos_]);
      if (h < 0) return fail("invalid escape");
      unit = unit * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return true;
  };
  char32_t unit;
  if (!hex4(unit)) return false;
  // A low surrogate cannot come first. pos_ is already past the four digits, so the error is put
  // on the last of them.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at(pos_ - 1, "invalid unicode code point");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate must be followed by an escaped low one.
    if (pos_ + 1 >= text_.size()) return fail("EOF while parsing a string");
    if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return fail("invalid unicode code point");
    pos_ += 2;
    char32_t low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_ - 1, "invalid unicode code point");
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return true;
}

bool TextReader::read_string(std::string& out) {
  out.clear();
  std::size_t size = 0;
  return scan_string(&out, size);
}

bool TextReader::check_string(std::size_t& size) { return scan_string(nullptr, size); }

// Plain bytes gather in a run that is taken in one go at a quote, an escape or a full piece, so
// ordinary text is not appended byte by byte. With `out` null the same checks run and only the
// length is counted. On failure `out` may hold the part read so far.
bool TextReader::scan_string(std::string* out, std::size_t& size) {
  size = 0;
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  if (text_[pos_] != '"') return fail("expected value");
  ++pos_;
  const char* data = text_.data();
  const std::size_t end = text_.size();
  std::size_t run = pos_;  // start of plain bytes not yet counted (and copied)
  bool reserved = false;
  RoomAhead room;
  // Does not move `run`, so a caller that goes on scanning must set it afterwards or the same
  // bytes would be taken twice.
  const auto take_run = [&] {
    size += pos_ - run;
    if (out == nullptr) return;
    // Pages are taken only after the reserve below, when the buffer no longer moves, and before
    // the append that writes into them.
    if (reserved) room.take(*out, out->size() + (pos_ - run));
    out->append(data + run, pos_ - run);
  };
  for (;;) {
    // A long run of plain bytes goes over in pieces, each copied while it is still in the cache.
    pos_ = detail::skip_plain_words(data, pos_, std::min(end, pos_ + kPiece));
    if (out != nullptr && !reserved && out->size() + (pos_ - run) > kLongString) {
      // A long text (a whole sound inside a saved state) gets the room the rest of the input could
      // fill, once, rather than being copied over at each doubling: the room is only reserved, and
      // its pages are taken a step ahead of the text.
      out->reserve(out->size() + (end - run));
      reserved = true;
    }
    if (pos_ >= end) return fail("EOF while parsing a string");
    // pos_ may have stopped at a piece limit and not at a special byte, so after the run is taken
    // the byte here still goes through the tests below.
    if (pos_ - run >= kPiece) {
      take_run();
      run = pos_;
    }
    const auto c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      take_run();
      ++pos_;
      return true;
    }
    if (c == '\\') {
      take_run();
      ++pos_;
      // Checked only, an escape is unescaped into a few bytes of scratch to be counted.
      if (out == nullptr) scratch_.clear();
      std::string& into = out != nullptr ? *out : scratch_;
      const std::size_t before = into.size();
      if (!read_escape(into)) return false;
      size += into.size() - before;
      run = pos_;
    } else if (c < 0x20) {
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    } else if (c >= 0x80) {
      // A valid sequence stays in the run and is copied unchanged. The cursor moves over it whole,
      // so its continuation bytes are not tested as starts.
      const std::size_t n = utf8_sequence_length(text_, pos_);
      if (n == 0) return fail("invalid unicode code point");
      pos_ += n;
    } else {
      ++pos_;
    }
  }
}

// The depth is tested before anything is consumed, so the 129th nested container fails at its
// opening bracket. This also bounds the recursion of parse_value() and skip_value(), which enter
// before calling themselves.
bool TextReader::enter(char open) {
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  if (text_[pos_] != open) return fail("expected value");
  if (depth_ >= kMaxDepth) return fail("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

bool TextReader::begin_array() { return enter('['); }
bool TextReader::begin_object() { return enter('{'); }

// Called with pos_ on the closing bracket. It undoes the count of enter(), so a container
// abandoned halfway keeps its level occupied.
bool TextReader::leave() {
  --depth_;
  ++pos_;
  return true;
}

// The closing bracket is tested before the separator, so "[]" and "[1]" end here. A comma is
// required only from index 1 on, which is why the caller must count from 0. In "[,1]" the comma is
// left for the value read to refuse.
bool TextReader::next_element(std::size_t index, bool& more) {
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing a list");
  const char c = text_[pos_];
  if (c == ']') {
    more = false;
    return leave();
  }
  if (index > 0) {
    if (c != ',') return fail("expected `,` or `]`");
    ++pos_;
    skip_white();
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    // Checked here because the next call would otherwise accept the bracket as a normal end.
    if (text_[pos_] == ']') return fail("trailing comma");
  }
  more = true;
  return true;
}

// On success with `more` true the cursor is just after the colon, and the caller must read or skip
// the value before asking again. When `more` is false, `key` is left as it was.
bool TextReader::next_key(std::size_t index, std::string& key, bool& more) {
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing an object");
  const char c = text_[pos_];
  if (c == '}') {
    more = false;
    return leave();
  }
  if (index > 0) {
    if (c != ',') return fail("expected `,` or `}`");
    ++pos_;
    skip_white();
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] == '}') return fail("trailing comma");
  }
  if (text_[pos_] != '"') return fail("key must be a string");
  // Saved before the key is read, so a caller can still place an error on the key once the cursor
  // has passed it.
  key_pos_ = pos_;
  if (!read_string(key)) return false;
  skip_white();
  if (pos_ >= text_.size()) return fail("EOF while parsing an object");
  if (text_[pos_] != ':') return fail("expected `:`");
  ++pos_;
  more = true;
  return true;
}

// Checks syntax as strictly as parse_value() does, but builds no tree.
bool TextReader::skip_value() {
  switch (peek()) {
    case Next::Null:
      return read_null();
    case Next::True:
    case Next::False: {
      bool b;
      return read_bool(b);
    }
    case Next::Number: {
      Number n;
      return read_number(n);
    }
    case Next::String: {
      std::size_t size;
      return check_string(size);
    }
    case Next::Array: {
      if (!begin_array()) return false;
      bool more = true;
      for (std::size_t i = 0;; ++i) {
        if (!next_element(i, more)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    }
    case Next::Object: {
      if (!begin_object()) return false;
      bool more = true;
      for (std::size_t i = 0;; ++i) {
        // The key is still unescaped, into scratch_, and may be overwritten while the value is
        // skipped; nothing here needs it afterwards.
        if (!next_key(i, scratch_, more)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    }
    case Next::End:
      return fail("EOF while parsing a value");
    case Next::Other:
      return fail("expected value");
  }
  return false;
}

// Containers are built in locals and moved into `out` only once complete, so a failure inside one
// leaves `out` unchanged.
bool TextReader::parse_value(Value& out) {
  switch (peek()) {
    case Next::Null:
      out = Value();
      return read_null();
    case Next::True:
    case Next::False: {
      bool b = false;
      if (!read_bool(b)) return false;
      out = Value(b);
      return true;
    }
    case Next::Number: {
      Number n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Value::Kind::UInt:
          out = Value::uint(n.u);
          break;
        case Value::Kind::NegInt:
          out = Value::integer(n.i);
          break;
        default:
          out = Value::floating(n.d);
          break;
      }
      return true;
    }
    case Next::String: {
      std::string s;
      if (!read_string(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case Next::Array: {
      if (!begin_array()) return false;
      Value::Array items;
      bool more = true;
      for (std::size_t i = 0;; ++i) {
        if (!next_element(i, more)) return false;
        if (!more) break;
        // The element is added first and parsed in place. The reference holds because the nested
        // call fills its own containers and does not grow this one.
        if (!parse_value(items.emplace_back())) return false;
      }
      out = Value(std::move(items));
      return true;
    }
    case Next::Object: {
      if (!begin_object()) return false;
      Value::Object members;
      bool more = true;
      std::string key;
      for (std::size_t i = 0;; ++i) {
        if (!next_key(i, key, more)) return false;
        if (!more) break;
        // The key is moved out, and the next next_key() clears the string before filling it again.
        // Duplicates are kept here and settled by Value::object() below.
        Member& m = members.emplace_back(std::move(key), Value());
        if (!parse_value(m.second)) return false;
      }
      out = Value::object(std::move(members));
      return true;
    }
    case Next::End:
      return fail("EOF while parsing a value");
    case Next::Other:
      return fail("expected value");
  }
  return false;
}

// Needed after a top-level value, because the read functions stop at the end of their token: "1 2"
// reads as 1 and fails only here.
bool TextReader::finish() {
  skip_white();
  if (pos_ < text_.size()) return fail("trailing characters");
  return true;
}

// Scalars are read in full, both to describe them and so that a syntax error in them is the one
// reported. Arrays and objects are named from their opening bracket without being read. The result
// is false in every case.
bool TextReader::type_error(std::string_view expected) {
  const Next n = peek();
  const std::size_t start = pos_;
  std::string found;
  switch (n) {
    case Next::Null:
      if (!read_null()) return false;
      found = "null";
      break;
    case Next::True:
    case Next::False: {
      bool b = false;
      if (!read_bool(b)) return false;
      found = b ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Next::Number: {
      Number num;
      if (!read_number(num)) return false;
      found = describe(num);
      break;
    }
    case Next::String:
      if (!read_string(scratch_)) return false;
      found = describe_string(scratch_);
      break;
    case Next::Array:
      found = "sequence";
      break;
    case Next::Object:
      found = "map";
      break;
    case Next::End:
      return fail("EOF while parsing a value");
    case Next::Other:
      return fail("expected value");
  }
  // The cursor may now be past the value, so the error is placed at its saved start.
  return fail_at(start, invalid_type(found, expected));
}

}  // namespace qlr::json
