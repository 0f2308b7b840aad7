#pragma once
// The diagnostic key log: a plain-text trace of the messages, note-ons and voice counts that reach
// the engine, switched on by the environment variable QLR2_DEBUG_KEYS. The audio thread never
// touches the file: it formats a line into a fixed record and hands it through a lock-free queue to
// a writer thread, which appends it with one write. The file belongs to the user: it is created
// with mode 0600, links are never followed, and its name carries the user id.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "engine/engine_shared.hpp"

namespace qlr::engine {

struct SynthEngine;

/// Whether a value of QLR2_DEBUG_KEYS (null when the variable is absent) turns the log on: any
/// value that is valid UTF-8, the empty one and "0" included.
bool read_debug_keys_switch(const char* value) noexcept;

/// True when the log is on; read once per process, safe from any thread.
bool debug_keys_enabled() noexcept;

/// Appends lines to one file from a thread of its own.
class KeyLogWriter {
 public:
  static constexpr std::size_t MAX_LINE = 192;
  static constexpr std::size_t QUEUE_LINES = 1024;

  /// Starts the writer thread for the file at `path`. [main-thread]
  explicit KeyLogWriter(std::string path);
  ~KeyLogWriter();
  KeyLogWriter(const KeyLogWriter&) = delete;
  KeyLogWriter& operator=(const KeyLogWriter&) = delete;

  /// Queues one line (without its line feed; longer lines are cut). A full queue drops the line
  /// and counts it. Never blocks or allocates. [any-thread]
  void post(std::string_view line) noexcept;

  /// Waits until every line posted so far is in the file (or lost to a failed open). [main-thread]
  void flush();

  const std::string& path() const noexcept { return path_; }
  std::uint64_t posted() const noexcept { return posted_.load(std::memory_order_relaxed); }
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Line {
    std::array<char, MAX_LINE + 1> text{};
    std::uint16_t length = 0;
  };
  void run();
  void write_line(const Line& line) const noexcept;

  std::string path_;
  BoundedQueue<Line> queue_{QUEUE_LINES};
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// The file of this user's log: "qlr2_keys-<uid>.log" in the temporary folder.
std::string debug_key_log_path();

/// The process-wide writer, made by the first query that finds the switch on. Null while off.
KeyLogWriter* debug_key_log() noexcept;

/// Queues one line for the process-wide log; nothing while the switch is off. [any-thread]
void debug_key_log_line(std::string_view line) noexcept;

/// "ENGINE msg=<name>" for a message taken from the ring, before it is applied. [audio-thread]
void log_engine_message(KeyLogWriter& log, std::uint8_t tag) noexcept;
void log_engine_message(std::uint8_t tag) noexcept;

/// "ENGINE NoteOn key=… vel=… fixed=… enabled=[…]" for a note-on about to start its voice, with
/// the velocity after the soft pedal and before clamping. [audio-thread]
void log_note_on(KeyLogWriter& log, const SynthEngine& e, std::uint8_t key, float velocity) noexcept;
void log_note_on(const SynthEngine& e, std::uint8_t key, float velocity) noexcept;

/// "ENGINE sweep count=… v60=… v64=… lvl64=…" with the active slot count. [audio-thread]
void log_voice_sweep(KeyLogWriter& log, const SynthEngine& e, std::uint64_t active) noexcept;

/// Advances the process-wide sweep counter and returns true when its previous value is a multiple
/// of 100: the publishing calls that log a sweep line. [audio-thread]
bool sweep_line_due() noexcept;

}  // namespace qlr::engine
