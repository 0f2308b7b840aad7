/*
 * Writes a record of a panic, with its thread, message, place and stack, to the log and then to a
 * file named after the executable. init_logging() makes the shared backtrace state and then
 * registers write_panic_log() as the logger's panic hook. The hook captures the stack once and
 * uses the text for both destinations.
 */
#include "core_standalone/panic_log.hpp"

#include <backtrace.h>
#include <cxxabi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/bounded_read.hpp"
#include "common/file_descriptor.hpp"
#include "common/number_text.hpp"
#include "platform/known_folders.hpp"

namespace qlr::core {

namespace {

namespace fs = std::filesystem;

// Made once and kept for the life of the process; `threaded` lets several threads use it at the
// same time.
backtrace_state* state() {
  static backtrace_state* const s = backtrace_create_state(nullptr, /*threaded=*/1, nullptr, nullptr);
  return s;
}

// A name that is not mangled, such as `main`, fails to demangle and is shown as it stands. The
// demangler allocates with malloc, hence std::free.
std::string demangled(const char* name) {
  if (!name) return "<unknown>";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct Frames {
  std::string text;
  // Counts the frames printed, so a skipped one leaves no gap in the numbers.
  int index = 0;
};

// Returning 0 continues the walk; any other value would end it.
int on_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  if (!pc) return 0;
  frames.text += "  " + integer_text(frames.index++) + ": " + demangled(function);
  if (file) frames.text += "\n        at " + std::string(file) + ":" + integer_text(line);
  frames.text += '\n';
  return 0;
}

// Errors are dropped, and the frames collected so far remain in the text.
void on_error(void*, const char*, int) {}

std::string executable_stem() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.stem().empty()) return PANIC_FALLBACK_NAME;
  return exe.stem().string();
}

// A clock set before 1970 gives 0 instead of wrapping to a huge number.
uint64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

}  // namespace

std::string capture_backtrace() {
  Frames frames;
  // Skipping one frame leaves this function itself out of the trace.
  if (backtrace_state* s = state()) backtrace_full(s, 1, on_frame, on_error, &frames);
  if (frames.text.empty()) frames.text = "  <no backtrace>\n";
  return frames.text;
}

std::optional<fs::path> panic_log_path() {
  std::error_code ec;
  fs::path base;
  if (auto local = platform::known_folder(platform::KnownFolder::LocalAppData)) {
    base = *local;
  } else {
    base = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
  }
  const fs::path folder = base / "Orvendel" / "Logs";
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  return folder / (executable_stem() + "-panic.log");
}

// An exception leaving a noexcept function would end the process, so all are swallowed. The log
// comes first, so its record is out even when no file can be opened.
void write_panic_log(const fw::log::PanicInfo& info) noexcept {
  try {
    const std::string backtrace = capture_backtrace();
    const std::string place = info.file + ":" + integer_text(info.line);
    // Nothing here waits: the log record takes no lock and drops what a full destination cannot take,
    // and the file is opened without blocking and only when it is the user's own regular file.
    if (fw::log::enabled(fw::log::Level::Error)) {
      fw::log::write_from_panic(
          fw::log::Level::Error, "panic",
          "thread '" + info.thread + "' panicked at '" + info.message + "': " + place + "\n" + backtrace);
    }
    const auto path = panic_log_path();
    if (!path) return;
    const Result<FileDescriptor> file = open_regular_file_for_append(*path);
    if (!file) return;
    std::string record = "==== panic (" + integer_text(unix_seconds()) + ") thread '" + info.thread +
                         "' at " + place + " ====\n" + info.message + "\n" + backtrace;
    // The text ends in exactly one added blank line, which separates appended records.
    if (!record.ends_with('\n')) record += '\n';
    record += '\n';
    (void)write_all(file->get(), record);
  } catch (...) {
  }
}

bool init_logging() {
  (void)state();  // made here, so that a panic never waits for another thread making it
  return fw::log::init_logger(&write_panic_log);
}

}  // namespace qlr::core
