#pragma once
// The MP4 writer: square RGBA8 frames and interleaved float stereo become one H.264 video stream and
// one AAC audio stream. Frames carry their own times; audio times come from the count of sample
// frames written, so both streams share the recording's start as their origin.
//
// A writer is opened, used and finished on one thread. Every failure names the step that failed,
// followed by ": ", the library's description and the code as "(0x" + eight upper-case hex digits + ")".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/file_descriptor.hpp"
#include "common/result.hpp"

namespace qlr::capture {

/// The files of the media libraries that video files are written with.
struct MediaLibraryNames {
  const char* avutil;
  const char* swscale;
  const char* avcodec;
  const char* avformat;
};

/// Loads the media libraries from these files, for good once it succeeds; a failure names what is
/// missing and what to install. The writer loads the versions it was built against when it opens its
/// first file, so nothing of them is in the process before a recording or bounce needs them.
/// [thread-safe]
Result<void> load_media_libraries(const MediaLibraryNames& names);

/// One way of opening the encoder: a bitrate and whether the hardware path is asked for.
struct EncoderAttempt {
  std::uint32_t bitrate = 0;  ///< bits per second
  bool hardware = false;
  bool operator==(const EncoderAttempt&) const = default;
};

/// Video bitrate for a frame size and quality figure: one bit per pixel per million of the figure,
/// scaled to a 1024 × 1024 frame, clamped to 1.5 … 240 Mbit/s. [thread-safe]
std::uint32_t video_bitrate(std::uint32_t width, std::uint32_t height, double quality) noexcept;

/// The attempts in the order they are tried: the bitrate in software, then hardware; above
/// 60 Mbit/s the same two again at 60 Mbit/s. [thread-safe]
std::vector<EncoderAttempt> encoder_attempts(std::uint32_t bitrate);

/// Seconds as 100-ns units, rounded, saturating; NaN gives 0. [thread-safe]
std::int64_t time_to_100ns(double seconds) noexcept;

/// A float sample as 16 bits: clamped to ±1, scaled by 32767, truncated; NaN gives 0. [thread-safe]
std::int16_t sample_to_s16(float x) noexcept;

/// Time and duration of a video frame in 100-ns units, kept strictly increasing after `last`
/// (−1 before the first frame, whose duration is one sixtieth of a second). [thread-safe]
struct VideoSampleTime {
  std::int64_t time = 0;
  std::int64_t duration = 0;
};
VideoSampleTime video_sample_time(double seconds, std::int64_t last) noexcept;

/// The message of a failed library call: step, description and code. [thread-safe]
std::string step_error(const char* step, int code);

struct Mp4WriterState;

/// An open MP4 file with its two encoders. Moved, never copied; owned by one thread.
class Mp4Writer {
 public:
  Mp4Writer(Mp4Writer&&) noexcept;
  Mp4Writer& operator=(Mp4Writer&&) noexcept;
  ~Mp4Writer();  ///< abandons an unfinished file, as drop_mp4_writer

  std::uint32_t width() const noexcept;
  std::uint32_t height() const noexcept;
  double sample_rate() const noexcept;
  /// Sample frames in one encoded audio frame: a file's sound ends on a multiple of it.
  std::uint32_t audio_frame_size() const noexcept;
  /// Audio sample frames handed to the encoder so far.
  std::uint64_t audio_frames_written() const noexcept;
  /// Bytes at the start of a live file that play as they are: its header and every fragment that
  /// reached the disk whole. 0 while none has.
  std::uint64_t playable_bytes() const noexcept;
  /// Time of the last video frame in 100-ns units; −1 before the first.
  std::int64_t last_video_time() const noexcept;
  const std::filesystem::path& path() const noexcept;

  explicit Mp4Writer(std::unique_ptr<Mp4WriterState> state) noexcept;
  Mp4WriterState* state() noexcept { return state_.get(); }

 private:
  std::unique_ptr<Mp4WriterState> state_;
};

/// A `live` file (a recording) is written in fragments of half a second, each complete on disk once
/// it closes, so an unfinished one (the program killed, the display gone) plays up to its last whole
/// fragment; its encoder gives each frame back at once, without looking ahead. Otherwise (a bounce)
/// the file is one piece, its index written on finishing.
///
/// Creates the file at `path` (never through a link, only a regular file; one that exists is emptied)
/// and opens both encoders, trying each attempt in turn. When every attempt fails the file is deleted
/// and the first attempt's message is returned.
/// When a later attempt is accepted, standard error shows "VIDEO: encoder accettato a <Mbps> Mbps
/// [(hardware)] dopo: <first message>".
Result<Mp4Writer> open_mp4_writer(const std::filesystem::path& path, std::uint32_t width,
                                  std::uint32_t height, double sample_rate, double quality,
                                  bool live = false);

/// The same on a file already created and open for writing (a name claimed with O_EXCL): the writer
/// writes through `file` only and never opens `path`, which names the file in messages and take.json.
/// A failed open leaves the file empty and in place; its owner removes it.
Result<Mp4Writer> open_claimed_mp4_writer(FileDescriptor file, const std::filesystem::path& path,
                                          std::uint32_t width, std::uint32_t height, double sample_rate,
                                          double quality, bool live);

/// Encodes one frame (RGBA8, rows top to bottom, no padding) at `time` seconds.
/// Fewer than width × height × 4 bytes fail with "frame too short".
Result<void> write_video_frame(Mp4Writer& writer, std::span<const std::uint8_t> rgba, double time);

/// Shows the last frame written until `end` seconds, so that the video track ends there; nothing
/// before the first frame or when `end` is not after the last frame.
Result<void> hold_last_frame(Mp4Writer& writer, double end);

/// Encodes interleaved stereo floats; an odd last float is ignored, fewer than two write nothing.
Result<void> write_audio_block(Mp4Writer& writer, std::span<const float> interleaved);

/// Encodes `frames` sample frames of silence (used to fill gaps in the delivered audio).
Result<void> write_audio_silence(Mp4Writer& writer, std::uint64_t frames);

/// Flushes both encoders and completes the file. A failed finish leaves the file as drop_mp4_writer.
Result<void> finalize_mp4(Mp4Writer writer);

/// Releases an unfinished writer without completing the file. A live file with a whole fragment on
/// disk is cut back to its last whole fragment (playable_bytes) and plays up to there; any other
/// stays as it is.
void drop_mp4_writer(Mp4Writer writer) noexcept;

}  // namespace qlr::capture
