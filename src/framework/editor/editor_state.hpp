#pragma once
// The framework's editor record: the window size in logical points, a size the editor asked for, and
// whether a window is open. The parameter set persists it ("editor-state"); the audio thread reads the
// open flag once per block, so every field is atomic.

#include <atomic>
#include <cstdint>
#include <utility>

namespace qlr {

struct EditorState {
  static constexpr uint32_t kDefaultWidth = 1180;
  static constexpr uint32_t kDefaultHeight = 760;

  std::atomic<uint32_t> width{kDefaultWidth};
  std::atomic<uint32_t> height{kDefaultHeight};
  /// A size asked for by the editor itself (its resize corner); 0 × 0 = none.
  std::atomic<uint32_t> requested_width{0};
  std::atomic<uint32_t> requested_height{0};
  std::atomic<bool> open{false};

  /// The size to open or keep the window at: a requested size takes precedence. [thread-safe]
  std::pair<uint32_t, uint32_t> size() const {
    const uint32_t rw = requested_width.load(std::memory_order_relaxed);
    const uint32_t rh = requested_height.load(std::memory_order_relaxed);
    if (rw > 0 && rh > 0) return {rw, rh};
    return {width.load(std::memory_order_relaxed), height.load(std::memory_order_relaxed)};
  }
  /// Records a size asked for by the editor. [main-thread]
  void request_size(uint32_t w, uint32_t h) {
    requested_width.store(w, std::memory_order_relaxed);
    requested_height.store(h, std::memory_order_relaxed);
  }
};

/// How the editor changes host parameters: one complete gesture of begin, value, end. The plug-in
/// wrapper implements it over its host connection. [main-thread]
class ParamSetter {
 public:
  virtual ~ParamSetter() = default;
  virtual void begin_set_parameter(uint32_t param_id) = 0;
  virtual void set_parameter_normalized(uint32_t param_id, double normalized) = 0;
  virtual void end_set_parameter(uint32_t param_id) = 0;
};

}  // namespace qlr
