#include "framework/log/log.hpp"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include "common/bounded_read.hpp"
#include "common/file_descriptor.hpp"

namespace qlr::fw::log {

namespace {

// The lock orders whole lines of the ordinary path. The panic path takes no lock: it reads the
// destination and the hook through atomics (the hook, once installed, lives until reset_for_tests).
struct Logger {
  std::mutex mutex;
  std::atomic<int> fd{STDERR_FILENO};
  bool installed = false;
  std::atomic<const PanicHook*> hook{nullptr};
};

Logger& logger() {
  static Logger* const instance = new Logger;  // never destroyed: threads may log during exit
  return *instance;
}

std::atomic<Level> g_max_level{Level::Info};
thread_local std::string t_thread_name;
thread_local bool t_in_panic = false;

/// Writes what the destination takes at once, in pieces a pipe takes whole, and drops the rest: a
/// reader that does not read (a full pipe on standard error) must not stop a panicking thread.
void write_without_waiting(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    const std::size_t piece = std::min<std::size_t>(text.size(), PIPE_BUF);
    const ssize_t n = ::write(fd, text.data(), piece);
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

/// The default report when no hook is installed: one text on standard error.
void report_on_stderr(const PanicInfo& info) noexcept {
  std::string text = "thread '" + info.thread + "' panicked at '" + info.message + "': " + info.file + ":" +
                     std::to_string(info.line) + "\n";
  write_without_waiting(STDERR_FILENO, text);
}

void run_hook(const PanicInfo& info) noexcept {
  if (t_in_panic) return;  // a panic inside the hook must not recurse
  t_in_panic = true;
  const PanicHook* hook = logger().hook.load(std::memory_order_acquire);
  try {
    if (hook && *hook) {
      (*hook)(info);
    } else {
      report_on_stderr(info);
    }
  } catch (...) {
  }
  t_in_panic = false;
}

std::string current_exception_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : NON_TEXT_PAYLOAD;
  } catch (...) {
    return NON_TEXT_PAYLOAD;
  }
}

[[noreturn]] void on_terminate() noexcept {
  report_current_exception();
  std::abort();
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Off:
      return "OFF";
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

bool init_logger(PanicHook hook, Level max_level) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  if (l.installed) return false;
  const char* path = std::getenv(LOG_FILE_VARIABLE);
  if (path && *path) {
    // A per-user diagnostic file: private, appended to, never written through a symbolic link, never
    // waited for (a FIFO there is refused); anything else leaves the lines on standard error.
    if (Result<FileDescriptor> file = open_regular_file_for_append(path)) {
      l.fd.store(std::move(file).value().release(), std::memory_order_release);
    }
  }
  l.installed = true;
  l.hook.store(new PanicHook(std::move(hook)), std::memory_order_release);
  g_max_level.store(max_level, std::memory_order_relaxed);
  return true;
}

bool enabled(Level level) noexcept {
  const Level max = g_max_level.load(std::memory_order_relaxed);
  return level != Level::Off && max != Level::Off && static_cast<uint8_t>(level) <= static_cast<uint8_t>(max);
}

void set_max_level(Level level) noexcept { g_max_level.store(level, std::memory_order_relaxed); }

namespace {

/// One record: time, level, target, message and a line feed.
std::string record_line(Level level, std::string_view target, std::string_view message) {
  std::string line = utc_now_text();
  line += ' ';
  line += level_name(level);
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  const std::string line = record_line(level, target, message);
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  (void)write_all(l.fd.load(std::memory_order_acquire), line);
}

void write_from_panic(Level level, std::string_view target, std::string_view message) noexcept {
  if (!enabled(level)) return;
  try {
    write_without_waiting(logger().fd.load(std::memory_order_acquire), record_line(level, target, message));
  } catch (...) {
  }
}

void set_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  const std::string system_name = t_thread_name.substr(0, 15);
  pthread_setname_np(pthread_self(), system_name.c_str());
}

std::string thread_name() { return t_thread_name.empty() ? std::string("unnamed") : t_thread_name; }

void panic(std::string_view message, SourcePlace where) noexcept {
  PanicInfo info;
  try {
    info = PanicInfo{thread_name(), std::string(message), where.file, where.line};
  } catch (...) {
  }
  run_hook(info);
  std::abort();
}

void report_current_exception() noexcept {
  PanicInfo info;
  try {
    info = PanicInfo{thread_name(), current_exception_text(), "<unknown>", 0};
  } catch (...) {
  }
  run_hook(info);
}

void run_guarded(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    report_current_exception();
    std::abort();
  }
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

void reset_for_tests() {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  const int fd = l.fd.exchange(STDERR_FILENO);
  if (fd != STDERR_FILENO) ::close(fd);
  l.installed = false;
  delete l.hook.exchange(nullptr);
  g_max_level.store(Level::Info, std::memory_order_relaxed);
}

}  // namespace qlr::fw::log
