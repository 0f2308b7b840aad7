#pragma once
// The encoder thread of a live recording: frames arrive from the canvas over a bounded channel,
// captured audio and visual-stream chunks from the audio thread through the engine's shared block; the thread
// writes the MP4, the take's raw files and take.json, and finally completes the MP4.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "capture/buffered_file.hpp"
#include "capture/mp4_writer.hpp"
#include "common/file_descriptor.hpp"
#include "common/result.hpp"
#include "engine/engine_shared.hpp"

namespace qlr::capture {

/// One frame on its way to the encoder: RGBA8 rows top to bottom, and seconds since the start.
struct RecorderFrame {
  std::vector<std::uint8_t> pixels;
  double time = 0.0;
};

struct FrameChannelState;

/// What became of an offered frame.
enum class SendOutcome : std::uint8_t { Sent, Full, Disconnected };
/// What a wait for the next frame gave.
enum class ReceiveOutcome : std::uint8_t { Frame, Timeout, Disconnected };

/// The GUI thread's end of the frame channel. Dropping it tells the encoder no frame follows.
class FrameSender {
 public:
  explicit FrameSender(std::shared_ptr<FrameChannelState> state) noexcept : state_(std::move(state)) {}
  FrameSender(FrameSender&&) noexcept = default;
  FrameSender& operator=(FrameSender&&) noexcept;
  ~FrameSender();

  /// Offers a frame without waiting; a full channel drops it and counts the drop. [main-thread]
  SendOutcome try_send(RecorderFrame frame);
  /// Frames dropped because the channel was full. [thread-safe]
  std::uint64_t dropped() const noexcept;

 private:
  void disconnect() noexcept;
  std::shared_ptr<FrameChannelState> state_;
};

/// The encoder's end. Queued frames are still delivered after the sender is gone.
class FrameReceiver {
 public:
  explicit FrameReceiver(std::shared_ptr<FrameChannelState> state) noexcept : state_(std::move(state)) {}
  FrameReceiver(FrameReceiver&&) noexcept = default;
  FrameReceiver& operator=(FrameReceiver&&) noexcept;
  ~FrameReceiver();

  /// Waits at most `timeout` for the next frame.
  ReceiveOutcome receive(RecorderFrame& out, std::chrono::milliseconds timeout);

 private:
  void disconnect() noexcept;
  std::shared_ptr<FrameChannelState> state_;
};

inline constexpr std::size_t kFrameChannelCapacity = 4;

struct FrameChannel {
  FrameSender sender;
  FrameReceiver receiver;
};
/// A channel holding at most `capacity` frames.
FrameChannel make_frame_channel(std::size_t capacity = kFrameChannelCapacity);

/// Drains the engine block's captured output and visual stream: output chunks go to audio.f32
/// (when open) and the MP4, stream chunks to cym.f32 (when open), and every chunk goes back to its
/// pool. Output frames the audio thread had to skip are filled with silence in both before the
/// chunk that follows them, so the sound never runs ahead of the pictures. A raw file whose write
/// failed takes nothing more (its error() says why); the MP4 goes on. A chunk count above its buffer's
/// capacity is a broken invariant (std::logic_error). [the recording's encoder thread, the only consumer of
/// both queues]
Result<void> pump_recorder_audio(Mp4Writer& writer, engine::EngineShared& blocks, BufferedFile* cym,
                                 BufferedFile* audio);

/// Bilinear square resize with pixel centres at half-integers; every channel, alpha included.
/// The source must hold source_edge² × 4 bytes (std::logic_error otherwise). [thread-safe]
std::vector<std::uint8_t> resize_rgba_square(std::span<const std::uint8_t> source, std::uint32_t source_edge,
                                             std::uint32_t target_edge);

/// What the encoder thread is started with.
struct VideoWriterArgs {
  FrameReceiver frames;
  std::filesystem::path mp4;
  std::optional<std::filesystem::path> take_folder;
  std::shared_ptr<engine::EngineShared> blocks;  ///< held only to reach its queues
  std::uint32_t frame_edge = 512;
  std::uint32_t video_edge = 512;
  double sample_rate = 48000.0;  ///< already floored at 8000
  double quality = 10.0;
  /// Seconds from the capture switch to the stop, set before the channel disconnects: the video and
  /// the sound both end there. None or 0: the recording is as long as its frames and its sound.
  std::shared_ptr<const std::atomic<double>> length;
  /// Raised by the timeline writer when the timeline stopped early; marks take.json.
  std::shared_ptr<const std::atomic<bool>> timeline_incomplete;
  /// The MP4 claimed under `mp4`, open for writing; without it the writer creates `mp4` itself.
  FileDescriptor mp4_file = FileDescriptor();
};

/// What a completed MP4 leaves to say.
struct EncoderOutcome {
  /// Why the take was not kept: the first side file or take.json that could not be written, as the
  /// file's name, ": " and the system's text. No take.json is written after a failed side file.
  std::optional<std::string> take_failure;
  /// The failing step's message of a recording that ended early with fragments of its MP4 already
  /// whole on disk: the file is kept, playing up to the last of them.
  std::optional<std::string> cut_short;
};

/// The encoder thread's body. Ends early with the failing step's message, then leaving an unfinished
/// MP4 and no take.json (the thread's owner removes both folder and MP4: discard_failed_recording),
/// or, once a fragment of the MP4 is whole on disk, with that MP4 cut short (`cut_short`); otherwise
/// completes the MP4 after writing take.json, whose `duration` is the recording's length.
Result<EncoderOutcome> video_writer_main(VideoWriterArgs args);

}  // namespace qlr::capture
