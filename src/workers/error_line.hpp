#pragma once
// The workers' diagnostics: one line on standard error, written in one piece.

#include <cstdio>
#include <string>
#include <string_view>

namespace qlr {

/// Writes the text and a line break to standard error. [thread-safe]
inline void print_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qlr
