/*
 * Turns single values or whole value trees into JSON text by appending to a string. Writer keeps
 * one flag per open container and one for a key still awaiting its value; values and opening
 * brackets pass through before_value, which derives commas and indentation from these. The tree
 * walk uses the same public calls as a caller who writes piece by piece. Begin and end calls must
 * pair up and a key needs an open object, since neither is checked.
 */
#include "json/writer.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "common/utf8.hpp"
#include "json/scan.hpp"
#include "json/value.hpp"

namespace qlr::json {
namespace {

template <typename F>
void append_float(std::string& out, F value, int plain_below_exponent) {
  // JSON has no notation for NaN or infinity, so such a float comes back from a reader as null and
  // no longer as a number.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out.push_back('-');
  const ShortestDigits d = shortest_digits(value);
  const int e = d.exponent;
  if (e >= -6 && e < plain_below_exponent) {
    // The exponent is that of the first digit: 0.00015 has digits "15" and exponent -4, so three
    // zeros go between the point and the digits.
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(d.digits, d.count);
    } else {
      const int integer_digits = e + 1;
      // 1500 has digits "15" and exponent 3, so two zeros fill its four integer places, and ".0"
      // keeps it from being read back as an integer. 12.5 has digits "125" and exponent 1 and is
      // split after two digits.
      if (d.count <= integer_digits) {
        out.append(d.digits, d.count);
        out.append(static_cast<std::size_t>(integer_digits - d.count), '0');
        out += ".0";
      } else {
        out.append(d.digits, integer_digits);
        out.push_back('.');
        out.append(d.digits + integer_digits, d.count - integer_digits);
      }
    }
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
  out.push_back('e');
  append_integer(out, e);
}

}  // namespace

void append_f32(std::string& out, float value) { append_float(out, value, 13); }
void append_f64(std::string& out, double value) { append_float(out, value, 16); }

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    i = detail::skip_plain_words(text.data(), i, text.size());
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Well-formed UTF-8 goes out as it is; a stray byte becomes U+FFFD, so that the text written is
      // always one the reader accepts again.
      const std::size_t n = utf8_sequence_length(text, i);
      if (n > 0) {
        i += n;
        continue;
      }
      // For the bytes 61 FF 62 this copies the pending "a", adds the replacement and restarts the
      // run at "b"; each stray byte gets a replacement of its own.
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  // key() has already written the comma and the indentation for the pair, so its value only clears
  // the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // the document's top-level value
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (style_ == Style::Indented) newline_indent(empty_.size());
}

void Writer::key(std::string_view name) {
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (style_ == Style::Indented) newline_indent(empty_.size());
  append_string(out_, name);
  out_ += style_ == Style::Indented ? ": " : ":";
  after_key_ = true;
}

void Writer::open(char bracket) {
  // Must come before the push: the separator belongs to the enclosing container, whose flag and
  // depth are still on top of the stack.
  before_value();
  out_.push_back(bracket);
  empty_.push_back(true);
}

void Writer::close(char bracket) {
  // Read before the pop discards it. The indentation then uses the parent's depth, which lines the
  // bracket up with the line that opened the container.
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty && style_ == Style::Indented) newline_indent(empty_.size());
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::uint(std::uint64_t u) {
  before_value();
  append_integer(out_, u);
}

void Writer::integer(std::int64_t i) {
  before_value();
  append_integer(out_, i);
}

void Writer::f32(float f) {
  before_value();
  append_f32(out_, f);
}

void Writer::f64(double d) {
  before_value();
  append_f64(out_, d);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

// Recurses once per nesting level, so the depth of the tree decides how much call stack is used.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      null();
      break;
    case Value::Kind::Bool:
      boolean(v.as_bool());
      break;
    case Value::Kind::UInt:
      uint(v.as_uint());
      break;
    case Value::Kind::NegInt:
      integer(v.as_negint());
      break;
    case Value::Kind::Float:
      f64(v.as_float());
      break;
    case Value::Kind::String:
      string(v.as_string());
      break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.first);
        value(m.second);
      }
      end_object();
      break;
  }
}

std::string write_value(const Value& v, Style style) {
  Writer w(style);
  w.value(v);
  return w.take();
}

}  // namespace qlr::json
