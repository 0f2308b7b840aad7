#pragma once
// UTF-8 validation, decoding and encoding. Valid means well-formed by RFC 3629: shortest form only,
// no surrogate code points, nothing above U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qlr {

/// Length in bytes of the well-formed UTF-8 sequence starting at text[pos], or 0 when the bytes there
/// are not one (bad lead byte, bad or missing continuation, overlong form, surrogate, above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept;

/// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text) noexcept;

/// Decodes the code point starting at text[pos] and advances pos past it; nothing (pos unchanged)
/// when the bytes there are not well-formed UTF-8 or pos is at the end.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) noexcept;

/// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

/// The longest start of the text within `max_bytes` that does not end inside a UTF-8 sequence: the
/// text itself when it fits, else cut before the character that crosses the limit.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept;

/// Whether `c` has the Unicode White_Space property (tab to carriage return, space, NEL, no-break,
/// ogham, the en-quad to hair spaces, line and paragraph separators, narrow, medium and ideographic
/// spaces).
bool is_unicode_white_space(char32_t c) noexcept;

/// `text` without Unicode white space at either end. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_unicode(std::string_view text) noexcept;

/// The bytes as UTF-8 text: well-formed sequences kept, every other byte replaced by U+FFFD (one for
/// each byte), as for file names and paths that need not be valid text.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qlr
