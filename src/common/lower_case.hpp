#pragma once
// Full Unicode lower- and upper-casing of UTF-8 text, the one case folding used wherever names are compared,
// sorted or searched without regard to case.

#include <string>
#include <string_view>

namespace qlr {

/// The text lower-cased by the default (root) case mapping, context-sensitive (a final capital sigma
/// becomes "ς"). Bytes that are not part of a well-formed UTF-8 sequence are kept as they are, so a
/// lower-cased key read from a map file still shows its own bytes in an error message. Never throws;
/// when the case mapping cannot be opened the text comes back unchanged. [thread-safe]
std::string to_lower(std::string_view text);

/// The text upper-cased by the default (root) case mapping ("ß" becomes "SS"), with the same handling
/// of ill-formed bytes and the same fallback as to_lower. [thread-safe]
std::string to_upper(std::string_view text);

}  // namespace qlr
