/*
 * Checks, decodes, encodes and trims UTF-8 held in byte strings. One classification of lead bytes
 * feeds the sequence check, and validation, decoding and lossy conversion all build on that check,
 * so they agree on what is well-formed. Decoding moves the caller's position only on success, so a
 * loop over damaged text has to step past a bad byte itself.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace qlr {

namespace {

// What a lead byte allows: the sequence length and the range of the second byte, which excludes
// overlong forms (after E0, F0), surrogates (after ED) and code points above U+10FFFF (after F4).
struct Lead {
  // 0 marks a byte that cannot start a sequence; for length 1 the range below goes unused.
  std::size_t length;
  unsigned char lo, hi;
};

constexpr Lead lead_of(unsigned char b0) noexcept {
  if (b0 < 0x80) return {1, 0, 0};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2, 0x80, 0xBF};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};
  if (b0 >= 0xE1 && b0 <= 0xEF) return {3, 0x80, 0xBF};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4, 0x80, 0xBF};
  if (b0 == 0xF4) return {4, 0x80, 0x8F};
  // Left over are stray continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF.
  return {0, 0, 0};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const Lead lead = lead_of(s[0]);
  if (lead.length <= 1) return lead.length;
  // pos is below the size here, so the subtraction cannot wrap around.
  if (text.size() - pos < lead.length) return 0;
  if (s[1] < lead.lo || s[1] > lead.hi) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  return lead.length;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip ASCII eight bytes at a time.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      // A set top bit in any of the eight bytes means non-ASCII; the full check then takes one
      // sequence before the fast skip resumes.
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= text.size()) break;
    const std::size_t n = utf8_sequence_length(text, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) noexcept {
  const std::size_t n = utf8_sequence_length(text, pos);
  if (n == 0) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  // The sequence is already checked, so the payload bits are only masked and joined: E2 82 AC
  // gives 0x2000 | 0x80 | 0x2C = U+20AC.
  char32_t cp;
  switch (n) {
    case 1:
      cp = s[0];
      break;
    case 2:
      cp = (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
      break;
    case 3:
      cp = (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
      break;
    default:
      cp = (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
           (s[3] & 0x3F);
      break;
  }
  pos += n;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  // text[end] exists because the text is longer than the limit. Stepping back over continuation
  // bytes lands on a lead byte: 61 C3 A9 cut at 2 bytes moves end from 2 to 1 and keeps only 61.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) noexcept {
  // One forward pass: the first character that is not white space (a stray byte is not) starts the
  // result, the last one ends it.
  std::size_t pos = 0;
  // begin at the text's size means nothing found yet; for pure white space it stays there with end
  // at 0, and the result is empty.
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = decode_utf8(text, pos);
    // Without this step a bad byte would hold the loop in place forever.
    if (!c) pos = start + 1;
    if (!c || !is_unicode_white_space(*c)) {
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess at the size: each replaced byte grows to three.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace qlr
