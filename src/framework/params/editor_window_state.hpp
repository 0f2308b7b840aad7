#pragma once
// The editor window's state as the framework's editor keeps it, shared with the parameter set that
// persists its size: the size in logical points, a size the editor asked for, and whether a window is
// open. The size is one atomic pair: both numbers are read and written together, never torn.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qlr::framework {

/// An editor window size in pixels.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class EditorWindowState {
 public:
  explicit EditorWindowState(WindowSize size) noexcept : size_(pack(size)) {}

  /// [thread-safe] The window size, both numbers from the same write.
  WindowSize size() const noexcept { return unpack(size_.load(std::memory_order_acquire)); }
  /// [thread-safe]
  void set_size(WindowSize size) noexcept { size_.store(pack(size), std::memory_order_release); }

  /// [thread-safe] A size the editor asked for and the host has not applied yet.
  std::optional<WindowSize> requested_size() const noexcept;
  /// [thread-safe]
  void request_size(WindowSize size) noexcept;
  /// [thread-safe]
  void clear_requested_size() noexcept { has_request_.store(false, std::memory_order_release); }
  /// [thread-safe] The size to open or keep the window at: a pending request takes precedence.
  WindowSize target_size() const noexcept { return requested_size().value_or(size()); }

  /// [thread-safe] Whether an editor window is open; the framework sets it while one is.
  bool is_open() const noexcept { return open_.load(std::memory_order_acquire); }
  /// [thread-safe]
  void set_open(bool open) noexcept { open_.store(open, std::memory_order_release); }

 private:
  static constexpr std::uint64_t pack(WindowSize s) noexcept {
    return (static_cast<std::uint64_t>(s.width) << 32) | s.height;
  }
  static constexpr WindowSize unpack(std::uint64_t v) noexcept {
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v & 0xFFFF'FFFFu)};
  }

  std::atomic<std::uint64_t> size_;
  std::atomic<std::uint64_t> request_{0};
  std::atomic<bool> has_request_{false};
  std::atomic<bool> open_{false};
};

/// The persisted text of a window size: {"size":[width,height]}.
std::string editor_window_state_text(WindowSize size);
/// Reads that text back: an object with exactly one "size" of two unsigned 32-bit integers (other keys
/// skipped), or the array form holding just the size; trailing white space only.
std::optional<WindowSize> read_editor_window_state_text(std::string_view text);

}  // namespace qlr::framework
