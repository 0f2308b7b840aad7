#pragma once
// What the captures say about themselves: a line on the console and, when the program keeps a log
// file, the same line in the log.

#include <cstdio>
#include <string_view>

#include "framework/log/log.hpp"

namespace qlr::capture {

/// Prints `line` and a line feed on `stream` (standard output for what was saved, standard error
/// for what failed) and, when the log goes to a file of its own, writes it there at `level`.
/// [thread-safe]
void tell(std::FILE* stream, fw::log::Level level, std::string_view line);

}  // namespace qlr::capture
