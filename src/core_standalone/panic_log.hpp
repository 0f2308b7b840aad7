#pragma once
// The panic log: the process-wide panic hook of both deliverables. A panic (a broken invariant, or
// an exception escaping one of our threads) is reported as an error record with target "panic" and
// appended, with the thread's backtrace, to "<executable>-panic.log" in the maker's log folder. The
// file is never truncated: records of earlier runs stay.

#include <filesystem>
#include <optional>
#include <string>

#include "framework/log/log.hpp"

namespace qlr::core {

/// Executable name used when the running program's own cannot be read.
inline constexpr char PANIC_FALLBACK_NAME[] = "quillora";

/// The hook: log record first, then the file record. Never throws; every failure only loses the
/// file record (or part of it). [thread-safe]
void write_panic_log(const fw::log::PanicInfo& info) noexcept;

/// The panic file of this process: "<Logs folder>/<executable stem>-panic.log"; nothing when the
/// folder cannot be created. [thread-safe]
std::optional<std::filesystem::path> panic_log_path();

/// The calling thread's call stack, one frame per line with its function ("<unknown>" when it cannot
/// be resolved) and, where known, its source file and line. [thread-safe]
std::string capture_backtrace();

/// Installs the logger together with write_panic_log; false when a logger was already installed.
/// [main-thread]
bool init_logging();

}  // namespace qlr::core
