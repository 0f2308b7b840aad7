#pragma once
// The framework's logger and its panic path.
//
// Every line carries the time, the level and the module target ("quillora_v2::renderer"), then the
// message. Lines go to the file named by the environment variable QLR2_LOG_FILE when it is set and not
// empty, else to standard error. The standalone points the variable at its own log before the logger
// starts; a developer can point it anywhere.
//
// A panic is a broken invariant: `panic()` on any of our threads, or an exception that escapes one of
// them. It reaches the one process-wide panic hook, installed together with the logger, and then ends
// the process. The hook is handed everything a report needs: thread name, message, source location.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qlr::fw::log {

/// The environment variable naming the log file.
inline constexpr char LOG_FILE_VARIABLE[] = "QLR2_LOG_FILE";

enum class Level : uint8_t { Off, Error, Warn, Info, Debug, Trace };

/// The text a level shows on a line ("ERROR", "WARN", ...).
std::string_view level_name(Level level) noexcept;

/// What a panic hook receives.
struct PanicInfo {
  std::string thread;   ///< the thread's name, "unnamed" when it has none
  std::string message;  ///< the payload text, or a placeholder for a payload that is not text
  std::string file;     ///< source file of the panic, empty when unknown
  uint32_t line = 0;    ///< source line, 0 when unknown
};

using PanicHook = std::function<void(const PanicInfo&)>;

/// Installs the logger once per process, with the destination read from the environment now, and
/// with it the panic hook. Returns false, installing neither, when a logger is already installed.
/// [main-thread]
bool init_logger(PanicHook hook, Level max_level = Level::Info);

/// Whether a record of `level` would be written. [thread-safe]
bool enabled(Level level) noexcept;

/// Changes the most detailed level written (Off switches logging off). [thread-safe]
void set_max_level(Level level) noexcept;

/// Writes one record; multi-line messages stay together. Not for the audio thread. [thread-safe]
void write(Level level, std::string_view target, std::string_view message);

/// Writes one record from a panicking thread: no lock is taken, and a destination that cannot take
/// the text at once (a full pipe) loses what it cannot take instead of stopping the thread.
/// [thread-safe]
void write_from_panic(Level level, std::string_view target, std::string_view message) noexcept;

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

/// Names the calling thread for logs, panics and system tools (the system keeps 15 bytes). [thread-safe]
void set_thread_name(std::string_view name);

/// The calling thread's name as set by set_thread_name, or "unnamed". [thread-safe]
std::string thread_name();

/// Where in the source a call was made: the caller's file and line, filled in by the default
/// arguments (the compiler built-ins that every supported compiler has).
struct SourcePlace {
  const char* file = "<unknown>";
  unsigned line = 0;
  static SourcePlace here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
    return SourcePlace{file, line};
  }
};

/// Reports a broken invariant through the panic hook, then aborts. [thread-safe]
[[noreturn]] void panic(std::string_view message, SourcePlace where = SourcePlace::here()) noexcept;

/// Runs the panic hook for the exception being handled (call inside a catch block); the message is
/// the exception's text when it has one. Does not end the process. [thread-safe]
void report_current_exception() noexcept;

/// Runs `body`; an exception escaping it is reported as a panic and ends the process. Our own threads
/// run their whole body through this, so their failures are reported even inside a host process whose
/// terminate handler is not ours. [thread-safe]
void run_guarded(const std::function<void()>& body) noexcept;

/// Makes std::terminate report through the panic hook first. Only a program that owns its process
/// does this (the standalone); a plug-in leaves the host's handler alone. [main-thread]
void install_terminate_handler();

/// The placeholder message of a panic whose payload is not text.
inline constexpr char NON_TEXT_PAYLOAD[] = "panic payload of unknown type";

/// Forgets the installed logger and hook (tests only).
void reset_for_tests();

}  // namespace qlr::fw::log
