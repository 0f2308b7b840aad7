#pragma once
// Collection of the renderer's read-back frames. Every rendered frame is copied into one of three
// staging buffers and mapped for reading asynchronously, so the GPU may run up to three frames ahead
// of the editor. poll_readback_slots is the collecting side of that rotation: it lets the GPU layer
// deliver finished mappings, keeps the pixels of the newest completed frame, frees every finished
// slot for reuse and reports failed mappings.
//
// The GPU layer is reached through ReadbackDevice; a map request reports its outcome once on a
// one-shot channel (MapOutcomeSender / MapOutcomeReceiver).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qlr::visual {

inline constexpr std::size_t READBACK_SLOTS = 3;

/// What a receiver finds on its channel.
enum class MapOutcome : std::uint8_t { Pending, Mapped, Failed, Closed };

namespace detail {
struct MapChannel {
  std::atomic<MapOutcome> state{MapOutcome::Pending};
};
}  // namespace detail

/// Sending end of a one-shot map channel. Sends at most once; dropped without sending, it closes the
/// channel. [thread-safe]
class MapOutcomeSender {
 public:
  explicit MapOutcomeSender(std::shared_ptr<detail::MapChannel> c) : channel_(std::move(c)) {}
  MapOutcomeSender(MapOutcomeSender&&) noexcept = default;
  MapOutcomeSender& operator=(MapOutcomeSender&&) noexcept;
  MapOutcomeSender(const MapOutcomeSender&) = delete;
  MapOutcomeSender& operator=(const MapOutcomeSender&) = delete;
  ~MapOutcomeSender() { close(); }

  /// Delivers the outcome of the map request: true for a mapped buffer, false for a mapping error.
  void send(bool mapped) noexcept;

 private:
  void close() noexcept;
  std::shared_ptr<detail::MapChannel> channel_;
};

/// Receiving end of a one-shot map channel. [thread-safe]
class MapOutcomeReceiver {
 public:
  explicit MapOutcomeReceiver(std::shared_ptr<detail::MapChannel> c) : channel_(std::move(c)) {}
  /// Pending while nothing has arrived; Closed when the sender went away without a result.
  MapOutcome try_receive() const noexcept { return channel_->state.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<detail::MapChannel> channel_;
};

/// A new one-shot channel for one map request.
std::pair<MapOutcomeSender, MapOutcomeReceiver> make_map_channel();

/// A map request in flight: its channel and the read-back stamp of the frame copied into the buffer.
struct ReadbackTicket {
  MapOutcomeReceiver receiver;
  std::uint64_t stamp = 0;
};

using ReadbackEntries = std::array<std::optional<ReadbackTicket>, READBACK_SLOTS>;

/// The newest read-back image: the padded rows of the mapped buffer as they are, with their stride.
struct ReadbackPixels {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bytes_per_row = 0;
};

/// The renderer's side of the read-back: its device and its three staging buffers.
class ReadbackDevice {
 public:
  virtual ~ReadbackDevice() = default;
  /// Output width in pixels; the staging rows hold four bytes per pixel.
  virtual std::uint32_t output_width() const = 0;
  /// Lets the GPU layer run completed work (and map callbacks): blocking until all submitted work is
  /// done when `wait` is set.
  virtual void poll(bool wait) = 0;
  /// Copies the whole mapped range of staging buffer `slot` into `out`, then releases the view and
  /// unmaps the buffer.
  virtual void take_mapped(std::size_t slot, std::vector<std::uint8_t>& out) = 0;
};

/// Row stride of the staging copy: width × 4 bytes rounded up to a multiple of 256.
std::uint32_t readback_row_stride(std::uint32_t width) noexcept;

/// Collects every finished map request: the newest frame's pixels replace `pixels` and its stamp
/// `latest` (an older frame's are dropped), finished entries become empty, and a failed mapping
/// writes "GPU readback map failed for staging slot <i>" to standard error. [main-thread] or the
/// thread that owns the renderer.
void poll_readback_slots(ReadbackDevice& renderer, ReadbackEntries& entries,
                         std::optional<ReadbackPixels>& pixels, std::uint64_t& latest, bool wait);

}  // namespace qlr::visual
