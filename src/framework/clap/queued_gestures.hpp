#pragma once
// The editor's parameter gestures inside a plug-in host. A gesture sets the parameter's value at once
// (so the editor and the audio side see it in the same frame) and queues begin, value and end for the
// host, which takes them on the next process or flush call. The queue has a fixed capacity and never
// allocates; it keeps room for the end of every begin it queued, so the host never sees a begin
// without its end. When it is full, the values are still set and only the host's record of that
// gesture is lost.
//
// Threads: the gestures are made on the main thread; the host's process call (audio thread) or flush
// (main thread, never at the same time as process) takes them out.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "framework/clap/plugin_hooks.hpp"
#include "framework/params/param_set.hpp"

namespace qlr::fw::clap {

class QueuedParamGestures final : public framework::ParamGestures {
 public:
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kMaxOpenGestures = 64;

  /// `ids` maps each parameter the editor may change to its host id.
  explicit QueuedParamGestures(std::vector<std::pair<const framework::Param*, uint32_t>> ids);

  /// [main-thread]
  void begin_set_parameter(framework::Param& param) override;
  /// [main-thread] Sets the value now and queues it for the host.
  void set_parameter_normalized(framework::Param& param, float normalized) override;
  /// [main-thread]
  void end_set_parameter(framework::Param& param) override;
  /// [main-thread] Tells the host through the sink set by set_state_dirty_sink, when there is one.
  void mark_state_dirty() override;

  /// [main-thread] Ends every gesture still open (a window that closed mid-drag); the host gets the end
  /// of each one it had the begin of, after the value last sent.
  void end_open_gestures();
  /// [main-thread] What mark_state_dirty calls: the host's "state changed" notice.
  void set_state_dirty_sink(std::function<void()> sink) { dirty_sink_ = std::move(sink); }

  /// [audio-thread or main-thread during a flush] The oldest queued change; no allocation, no lock.
  bool pop(HostParamChange& out) noexcept;
  /// [thread-safe] Whether changes wait for the host.
  bool pending() const noexcept;

 private:
  struct Open {
    framework::Param* param = nullptr;
    bool queued = false;  // its begin went into the queue, so its end must follow
  };

  const uint32_t* id_of(const framework::Param& param) const noexcept;
  Open* open_of(const framework::Param& param) noexcept;
  /// Slots the producer may still fill, of which `queued_open_` are kept for pending ends.
  std::size_t free_slots() const noexcept;
  void push(const HostParamChange& change) noexcept;

  std::vector<std::pair<const framework::Param*, uint32_t>> ids_;  // sorted by parameter address
  std::array<HostParamChange, kCapacity> ring_{};
  std::atomic<uint64_t> head_{0};  // next slot to pop (consumer)
  std::atomic<uint64_t> tail_{0};  // next slot to fill (producer)
  std::array<Open, kMaxOpenGestures> open_{};
  std::size_t open_count_ = 0;
  std::size_t queued_open_ = 0;
  std::function<void()> dirty_sink_;
};

}  // namespace qlr::fw::clap
