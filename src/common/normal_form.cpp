/*
 * Composes text by way of UTF-16, skipping ICU for ASCII, which is already in form C.
 */
#include "common/normal_form.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "common/utf8.hpp"

namespace qlr {

std::string to_nfc(std::string_view text) {
  bool is_ascii = true;
  for (const char c : text) is_ascii = is_ascii && static_cast<unsigned char>(c) < 0x80;
  // Validity is checked before the conversion because fromUTF8 replaces ill-formed bytes with
  // U+FFFD, and the original bytes would be lost.
  if (is_ascii || !is_valid_utf8(text) || text.size() > std::numeric_limits<int32_t>::max() / 4) {
    return std::string(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  // The instance is a singleton owned by ICU and must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return std::string(text);
  const icu::UnicodeString composed = nfc->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

}  // namespace qlr
