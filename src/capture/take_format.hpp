#pragma once
// The take folder: what a recording keeps so that it can be rendered again offline.
//
//   quillora_<seconds>.take/
//     take.json     descriptor, written last by the encoder thread
//     audio.f32     final stereo output, f32 little-endian, interleaved, in blocks of 1024 frames
//     cym.f32       visual-tap (x, y, z) triples, f32 little-endian, in blocks of 682 triples
//     timeline.bin  header line, then look records (tag 1) and frame records (tag 0)
//
// All binary fields are little-endian; all text is UTF-8.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/buffered_file.hpp"
#include "common/file_descriptor.hpp"
#include "common/result.hpp"
#include "state/visual_settings.hpp"

namespace qlr::capture {

static_assert(std::endian::native == std::endian::little, "take files are stored in native byte order");

/// Size of one field record in a frame record: a 208-byte head and two arrays of 128 16-byte modes.
inline constexpr std::size_t kFieldBytes = 4304;
/// Field records of the earlier layout: the same head and two arrays of 24 modes.
inline constexpr std::size_t kLegacyFieldBytes = 976;
inline constexpr std::size_t kFieldHeadBytes = 208;
/// Bytes of a frame record before its field record.
inline constexpr std::size_t kFrameRecordHead = 78;

/// A field record as raw bytes, exactly as handed to the renderer.
using FieldBytes = std::array<std::uint8_t, kFieldBytes>;

inline constexpr std::uint8_t kTagFrame = 0;
inline constexpr std::uint8_t kTagState = 1;

// ---- reading take files ----------------------------------------------------------------------
//
// A take folder is user data: copied in, shared, restored from a backup. Its files are opened
// without blocking (a FIFO would otherwise block for ever), read only when they are regular files,
// and read only up to a size that follows from the take itself, so that no file can hang a reader,
// fill the memory or make a bounce run without end.

/// take.json is a few hundred bytes; anything above this is not one.
inline constexpr std::uint64_t kTakeJsonMaxBytes = std::uint64_t{4} << 20;
/// The longest take a reader accepts (24 hours); a longer duration is refused.
inline constexpr double kMaxTakeSeconds = 86400.0;
/// The highest sample rate a reader accepts; a higher one is refused.
inline constexpr double kMaxTakeSampleRate = 768000.0;
/// Sound and stream a side file may hold beyond the take's duration: the encoder drains what the
/// audio thread captured after the last frame, and a canvas that stopped drawing stops the duration.
inline constexpr double kSideFileMarginSeconds = 60.0;
/// Frames per second of the canvas a timeline may hold at most, and bytes a record of one may take
/// (a frame record and a look record before it).
inline constexpr double kMaxTimelineFramesPerSecond = 480.0;
inline constexpr std::uint64_t kMaxTimelineBytesPerFrame = 16384;

/// An open take file: a regular file, opened for reading without blocking, and its size at the open.
class TakeFile {
 public:
  TakeFile(TakeFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  TakeFile& operator=(TakeFile&&) = delete;
  TakeFile(const TakeFile&) = delete;
  ~TakeFile();

  int fd() const noexcept { return fd_; }
  /// Bytes of the file when it was opened; readers read no more than these.
  std::uint64_t size() const noexcept { return size_; }

 private:
  friend Result<TakeFile> open_take_file(const std::filesystem::path& path, std::uint64_t max_bytes);
  TakeFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

/// Opens a take file for reading. An open failure gives the system's text; a file that is not a
/// regular file gives "<name>: not a regular file", one above `max_bytes` "<name>: <n> bytes, more
/// than its take can hold (at most <max>)", <name> being the file's name. [thread-safe]
Result<TakeFile> open_take_file(const std::filesystem::path& path, std::uint64_t max_bytes);

/// The whole of a take file opened with open_take_file; a read failure gives the system's text.
/// [thread-safe]
Result<std::string> read_take_file(const std::filesystem::path& path, std::uint64_t max_bytes);

/// Bytes a side file of `bytes_per_frame` per sample frame may hold for a take of `duration` seconds
/// at `sample_rate`: the frames of the duration and kSideFileMarginSeconds. [thread-safe]
std::uint64_t side_file_bound(double duration, double sample_rate, std::uint64_t bytes_per_frame) noexcept;
/// Bytes timeline.bin may hold for a take of `duration` seconds. [thread-safe]
std::uint64_t timeline_bound(double duration) noexcept;

// ---- take.json -------------------------------------------------------------------------------

inline constexpr std::string_view kAudioFormat = "f32le x2 interleaved";
inline constexpr std::string_view kCymFormat = "f32le x3 interleaved";

struct TakeJson {
  double duration = 0.0;               ///< largest frame time that reached the encoder, seconds
  std::optional<std::string> preview;  ///< the live MP4's path; none when it is not valid UTF-8
  double sample_rate = 0.0;
  /// The timeline stopped at a failed write; it holds the frames before that point only.
  bool timeline_incomplete = false;
};

/// The descriptor's text: two-space indentation, keys in byte order, no line feed after "}".
std::string take_json_text(const TakeJson& take);
/// The preview text of a path: its text when it is valid UTF-8, else none.
std::optional<std::string> preview_text(const std::filesystem::path& mp4);

/// `duration` of a take folder's take.json; 0.0 when the file, its text or the key is unusable.
double read_take_duration(const std::filesystem::path& take_folder);

/// What the offline render needs of take.json.
struct TakeTiming {
  double sample_rate = 44100.0;  ///< floored at 8000.0; 44100.0 when missing
  double duration = 0.0;
};
/// Reads take.json for a render: the file system's or the parser's message, "take too short (or
/// empty)" when the duration is missing, not a number or below 0.2 seconds, "take.json: duration <d> s,
/// longer than a take can be (at most 86400 s)" and "take.json: sample rate <r> Hz, higher than a take
/// can have (at most 768000 Hz)".
Result<TakeTiming> read_take_timing(const std::filesystem::path& take_folder);

/// A directory named "<anything>.take" (exactly, in lower case, valid UTF-8) that holds take.json.
bool is_take_folder(const std::filesystem::path& path);

/// Marks a file of a running take, open on `fd`, as held until it is closed (an exclusive lock that
/// the system lifts when the program ends, however it ends). False when another holds it. [thread-safe]
bool lock_running_take_file(int fd) noexcept;
/// A take folder that a recording left without take.json when the program did not end normally (it
/// was killed, its display went away): unless a running recording holds its audio.f32, and when its
/// timeline.bin gives the sample rate, writes the take.json its raw files give: lasting the whole
/// sample frames audio.f32 holds (cym.f32 filled up to them with zero triples, as at a stop), with the
/// live MP4 beside the Takes folder as its preview. The duration written, or none when the folder is no such
/// take, too short to bounce or take.json could not be written. [thread-safe]
std::optional<double> recover_unfinished_take(const std::filesystem::path& take);
/// A folder name of a take: "<anything>.take", the extension exactly "take", valid UTF-8. [thread-safe]
bool is_take_name(std::string_view name);
/// A directory named like a take folder, whether or not it holds take.json (a recording that did not
/// finish leaves one without). [thread-safe]
bool is_take_folder_name(const std::filesystem::path& path);

// ---- timeline.bin ----------------------------------------------------------------------------

/// The header line, {"field_bytes":4304,"sample_rate":48000.0,"version":1} and a line feed.
std::string timeline_header(double sample_rate);

/// Trace length as stored: NaN or negative gives 0, above 4294967040 the largest value, else
/// truncated toward zero.
std::uint32_t stored_trace_length(float samples) noexcept;

/// One rendered frame as the canvas handed it to the renderer.
struct TimelineFrameRecord {
  double time = 0.0;  ///< seconds since the recording started
  std::array<float, 16> view_projection{};
  bool lissajous = false;
  std::uint32_t trace_length = 0;
  FieldBytes field{};
};

/// Record bytes, appended to `out`.
void append_state_record(std::string& out, std::string_view look_json);
void append_frame_record(std::string& out, const TimelineFrameRecord& frame);

/// A legacy field record widened: the head kept, each 24-mode array the start of a 128-mode one.
FieldBytes widen_legacy_field(std::span<const std::uint8_t, kLegacyFieldBytes> legacy);

/// A frame read back, with the look in force for it.
struct TimelineEntry {
  TimelineFrameRecord frame;
  VisualSettings look;
};

/// Parses a whole timeline. A truncated last record ends the read without an error.
Result<std::vector<TimelineEntry>> parse_timeline(std::string_view bytes);
/// Reads and parses timeline.bin of at most `max_bytes` (open_take_file's refusals); a read failure
/// gives the file system's message.
Result<std::vector<TimelineEntry>> read_timeline(const std::filesystem::path& path,
                                                 std::uint64_t max_bytes = timeline_bound(kMaxTakeSeconds));

/// The GUI thread's writer of a running take's timeline. It writes a look record whenever the look
/// differs from the last one written (NaN fields always count as changed), then the frame record.
/// A failed write stops the timeline at the end of its last whole record and raises incomplete_flag(),
/// so the file never holds a torn record that would misalign what follows.
class TimelineWriter {
 public:
  /// Creates (truncating) the file and writes the header; the system's text when it cannot.
  static Result<TimelineWriter> create(const std::filesystem::path& path, double sample_rate);

  /// Appends the look record when needed and the frame record. [main-thread]
  void append_frame(const VisualSettings& look, const TimelineFrameRecord& frame);
  /// Writes out the buffer and closes the file. [main-thread]
  void close();

  bool stopped() const noexcept { return !file_; }
  /// The errno of the write that stopped the timeline early, 0 while none failed.
  int error() const noexcept { return error_; }
  /// Raised when a write failed; the encoder thread marks the take with it.
  std::shared_ptr<const std::atomic<bool>> incomplete_flag() const noexcept { return incomplete_; }

 private:
  TimelineWriter(BufferedFile file) : file_(std::move(file)) {}
  void append(std::string_view bytes);
  void stop_at_failure();

  std::optional<BufferedFile> file_;
  std::optional<VisualSettings> last_look_;
  std::string scratch_;
  int error_ = 0;
  std::shared_ptr<std::atomic<bool>> incomplete_ = std::make_shared<std::atomic<bool>>(false);
};

// ---- names -----------------------------------------------------------------------------------

/// A capture's file, created empty and open for writing, with the stem of its name.
struct ClaimedCaptureFile {
  std::filesystem::path path;
  std::string stem;  ///< "quillora_<seconds>" or "quillora_<seconds>_<n>"
  FileDescriptor file;
};

/// Creates the first free "quillora_<seconds>[_n]<extension>" in `folder` (negative seconds count as 0)
/// with O_CREAT|O_EXCL|O_NOFOLLOW: the name is taken at the moment it is chosen, so two captures in one
/// second never share one, and whatever is already there, a link (dangling or not) included, is passed
/// over and left alone. `claim_more`, when given, takes what else the stem needs; when it answers false
/// the stem is taken after all, the file just made is removed and the next stem is tried. Fails with
/// the system's text, or "no free file name". [thread-safe]
Result<ClaimedCaptureFile> claim_capture_file(
    const std::filesystem::path& folder, std::int64_t unix_seconds, std::string_view extension,
    const std::function<bool(const std::string& stem)>& claim_more = {});

/// The files of one recording, claimed.
struct RecordingPaths {
  std::filesystem::path mp4;          ///< <snapshots>/<stem>.mp4, created empty
  std::filesystem::path take_folder;  ///< <takes>/<stem>.take; made only when takes are kept
  FileDescriptor mp4_file;            ///< the MP4, open for writing
};

/// Claims the names of a recording started at `unix_seconds`: the MP4 "quillora_<seconds>[_n].mp4" in
/// `snapshots` is created (claim_capture_file) and, when `keep_take`, the take folder of the same stem
/// in `takes` is made with mkdir, which fails on anything already there; a stem whose take folder exists
/// is passed over either way, so an MP4 and its take always share a stem. [thread-safe]
Result<RecordingPaths> claim_recording_paths(const std::filesystem::path& snapshots,
                                             const std::filesystem::path& takes, bool keep_take,
                                             std::int64_t unix_seconds);

}  // namespace qlr::capture
