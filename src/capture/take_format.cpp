/*
 * Reads, writes and repairs the files of a take folder, and claims the names of new recordings.
 * Reading passes through open_take_file, which settles file type and size before read_take_file
 * loads the bytes and a parser sees them. TimelineWriter puts out a header line and tagged records
 * whose layout parse_timeline must match byte for byte. A take.json marks a take as finished:
 * recover_unfinished_take leaves such a folder alone, and otherwise derives the descriptor from
 * the raw files and writes it as its last step.
 */
#include "capture/take_format.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/bounded_read.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "json/json.hpp"
#include "state/records_json.hpp"

namespace qlr::capture {

namespace {

// Used in two ways: read_take_timing raises a lower rate to this, while timeline_sample_rate
// refuses it.
constexpr double kMinSampleRate = 8000.0;
// Recovery and read_take_timing share this limit, so recovery writes no take.json that the render
// would then refuse as too short. At 48000 Hz it is 9600 sample frames.
constexpr double kMinTakeSeconds = 0.2;

std::string system_text(int error) { return std::generic_category().message(error); }

/// A number of seconds or hertz without decimals.
std::string whole_seconds_text(double value) { return std::isfinite(value) ? fixed_text(value, 0) : "inf"; }

// Copies the object's bytes as they lie in memory, so T must be trivially copyable and free of
// padding. Records are built field by field for that reason; a whole struct would carry its
// padding into the file.
template <typename T>
void put(std::string& out, const T& value) {
  const auto* p = reinterpret_cast<const char*>(&value);
  out.append(p, sizeof value);
}

// Copies instead of casting the pointer because record fields are unaligned: a frame's time starts
// one byte after its tag. Nothing is checked here; the caller must know that sizeof(T) bytes exist
// at `at`.
template <typename T>
T get(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

// ---- reading take files ----------------------------------------------------------------------

TakeFile::~TakeFile() {
  // A moved-from TakeFile holds -1, so the descriptor is closed once, by the last owner.
  if (fd_ >= 0) ::close(fd_);
}

Result<TakeFile> open_take_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string name = utf8_lossy(path.filename().native());
  // The widest limit goes in here, so that the size is judged below, where the message can give
  // the name and both numbers.
  Result<RegularFile> opened = open_regular_file(path, UINTMAX_MAX);
  if (!opened) {
    if (opened.error() == kNotRegularFileText) return fail(name + ": not a regular file");
    return std::move(opened).take_error();
  }
  const auto size = static_cast<std::uint64_t>(opened->size);
  if (size > max_bytes) {
    return fail(name + ": " + integer_text(size) + " bytes, more than its take can hold (at most " +
                integer_text(max_bytes) + ")");
  }
  // release() hands the descriptor over; otherwise both `opened` and the TakeFile would close it.
  return TakeFile(opened->fd.release(), size);
}

Result<std::string> read_take_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Result<TakeFile> file = open_take_file(path, max_bytes);
  if (!file) return std::move(file).take_error();
  // The size at the open bounds the read: a file that grows meanwhile is read as it was.
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  // read() may return fewer bytes than asked, so the loop continues from `have` until the buffer
  // is full or the file ends.
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(file->fd(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_text(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Matters when the file shrank after the open: the unread tail would stay as zero bytes, and in
  // a timeline a zero byte is the tag of a frame record.
  bytes.resize(have);
  return bytes;
}

// Ten seconds at 48000 Hz with 8 bytes per frame give (10 + 60) * 48000 * 8 = 26,880,000 bytes.
// Both inputs are clamped first, so an absurd descriptor cannot raise the bound beyond that of the
// longest take at the highest rate.
std::uint64_t side_file_bound(double duration, double sample_rate, std::uint64_t bytes_per_frame) noexcept {
  const double seconds = safe_clamp(duration, 0.0, kMaxTakeSeconds) + kSideFileMarginSeconds;
  const double rate = safe_clamp(sample_rate, 0.0, kMaxTakeSampleRate);
  return saturating_cast<std::uint64_t>(std::ceil(seconds * rate) * static_cast<double>(bytes_per_frame));
}

// The 4096 bytes leave room for the header line on top of the records. Ten seconds give 4096 + 70
// * 480 * 16384 = 550,506,496 bytes.
std::uint64_t timeline_bound(double duration) noexcept {
  const double seconds = safe_clamp(duration, 0.0, kMaxTakeSeconds) + kSideFileMarginSeconds;
  return 4096 + saturating_cast<std::uint64_t>(std::ceil(seconds * kMaxTimelineFramesPerSecond) *
                                               static_cast<double>(kMaxTimelineBytesPerFrame));
}

// ---- take.json -------------------------------------------------------------------------------

std::string take_json_text(const TakeJson& take) {
  json::Writer w(json::Style::Indented);
  w.begin_object();
  w.key("audio_format");
  w.string(kAudioFormat);
  w.key("cym_format");
  w.string(kCymFormat);
  w.key("duration");
  w.f64(take.duration);
  w.key("preview");
  if (take.preview) {
    w.string(*take.preview);
  } else {
    w.null();
  }
  w.key("sample_rate");
  w.f64(take.sample_rate);
  // Present only when true; a take with a whole timeline has no such key. Its place between
  // sample_rate and version keeps the keys in byte order.
  if (take.timeline_incomplete) {
    w.key("timeline_incomplete");
    w.boolean(true);
  }
  w.key("version");
  w.uint(1);
  w.end_object();
  return w.take();
}

std::optional<std::string> preview_text(const std::filesystem::path& mp4) {
  std::string text = mp4.string();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The number comes back unchecked, so a negative or overlong duration is returned as found.
// read_take_timing is the reader that refuses those.
double read_take_duration(const std::filesystem::path& take_folder) {
  Result<std::string> text = read_take_file(take_folder / "take.json", kTakeJsonMaxBytes);
  if (!text) return 0.0;
  Result<json::Value> tree = json::parse_json_value_text(*text);
  if (!tree) return 0.0;
  const json::Value* duration = tree->find("duration");
  return duration && duration->is_number() ? duration->as_double() : 0.0;
}

Result<TakeTiming> read_take_timing(const std::filesystem::path& take_folder) {
  Result<std::string> text = read_take_file(take_folder / "take.json", kTakeJsonMaxBytes);
  if (!text) return std::move(text).take_error();
  Result<json::Value> tree = json::parse_json_value_text(*text);
  if (!tree) return std::move(tree).take_error();
  TakeTiming timing;
  // A missing or non-numeric rate leaves the 44100 default in place; a rate of 4000 becomes 8000.
  if (const json::Value* rate = tree->find("sample_rate"); rate && rate->is_number()) {
    timing.sample_rate = nan_max(rate->as_double(), kMinSampleRate);
  }
  const json::Value* duration = tree->find("duration");
  // Written as a negated >= so that a NaN is refused too; a plain < would let it through.
  if (!duration || !duration->is_number() || !(duration->as_double() >= kMinTakeSeconds)) {
    return fail("take too short (or empty)");
  }
  timing.duration = duration->as_double();
  // Both bound what the side files may hold; beyond them no take is meant.
  if (!(timing.duration <= kMaxTakeSeconds)) {
    return fail("take.json: duration " + whole_seconds_text(timing.duration) +
                " s, longer than a take can be (at most " + whole_seconds_text(kMaxTakeSeconds) + " s)");
  }
  if (!(timing.sample_rate <= kMaxTakeSampleRate)) {
    return fail("take.json: sample rate " + whole_seconds_text(timing.sample_rate) +
                " Hz, higher than a take can have (at most " + whole_seconds_text(kMaxTakeSampleRate) +
                " Hz)");
  }
  return timing;
}

bool is_take_name(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  // Only the last dot counts: "a.b.take" passes and "a.take.bak" does not. A dot at position 0 is
  // refused, so a bare ".take" is no take.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "take";
}

// is_directory follows links, so a link to a directory counts. An error while looking gives false.
bool is_take_folder_name(const std::filesystem::path& path) {
  std::error_code ec;
  return is_take_name(path.filename().native()) && std::filesystem::is_directory(path, ec);
}

namespace {

/// The header line that starts a timeline.bin, and where its records begin.
struct TimelineHead {
  json::Value header;
  // Offset just past the header's line feed, counted from the start of the bytes given.
  std::size_t records_at = 0;
};

// Needs only the start of the file, as long as the first line feed is in it; timeline_sample_rate
// passes a short prefix, parse_timeline the whole.
Result<TimelineHead> read_timeline_head(std::string_view bytes) {
  const std::size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) return fail("timeline: no header");
  Result<json::Value> header = json::parse_json_value_text(bytes.substr(0, newline));
  if (!header) return fail("timeline header: " + header.error());
  return TimelineHead{std::move(*header), newline + 1};
}

/// The sample rate timeline.bin's header line gives; none when the file or its header is unusable.
std::optional<double> timeline_sample_rate(const std::filesystem::path& path) {
  // The take's duration is not known at this point, so the bound is that of the longest take.
  Result<TakeFile> file = open_take_file(path, timeline_bound(kMaxTakeSeconds));
  if (!file) return std::nullopt;
  // The line timeline_header writes is about 55 bytes. A header whose line feed lies beyond these
  // 256 bytes counts as unusable.
  char head[256];
  const ssize_t n = ::pread(file->fd(), head, sizeof head, 0);
  if (n <= 0) return std::nullopt;
  const Result<TimelineHead> timeline =
      read_timeline_head(std::string_view(head, static_cast<std::size_t>(n)));
  if (!timeline) return std::nullopt;
  const json::Value* rate = timeline->header.find("sample_rate");
  if (!rate || !rate->is_number()) return std::nullopt;
  const double r = rate->as_double();
  // Out of range means no rate at all, not a clamped one: recovery divides the frame count by it,
  // and an altered rate would give a false duration.
  if (!(r >= kMinSampleRate && r <= kMaxTakeSampleRate)) return std::nullopt;
  return r;
}

// lstat does not follow links, so a link gives none. An empty regular file gives 0, which callers
// must keep apart from none.
std::optional<std::uint64_t> file_bytes(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// A flock belongs to the open file description, so a second open of the same file conflicts even
// within one program. LOCK_NB makes a held lock answer false at once instead of waiting.
bool lock_running_take_file(int fd) noexcept { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::optional<double> recover_unfinished_take(const std::filesystem::path& take) {
  if (!is_take_folder_name(take) || something_at(take / "take.json")) return std::nullopt;
  // No size limit is needed, as only the size is used and the sound is never read. `audio` lives
  // until the function returns and keeps the lock with it, so two recoveries cannot work on one
  // take at the same time.
  Result<TakeFile> audio = open_take_file(take / "audio.f32", std::numeric_limits<std::uint64_t>::max());
  // Held by the recording that is writing it (in this program or another): not left unfinished.
  if (!audio || !lock_running_take_file(audio->fd())) return std::nullopt;
  const std::optional<double> rate = timeline_sample_rate(take / "timeline.bin");
  const std::optional<std::uint64_t> cym = file_bytes(take / "cym.f32");
  if (!rate || !cym) return std::nullopt;
  // As long as the whole sample frames of its sound; what a killed recording had not yet written is
  // lost. The visual stream is filled up to there with silence, as a stopped recording's is.
  const std::uint64_t frames = audio->size() / (2 * sizeof(float));
  TakeJson json;
  // An audio.f32 of 3,840,004 bytes holds 480,000 whole frames of 8 bytes, the last 4 bytes being
  // dropped; at 48000 Hz that is 10 seconds.
  json.duration = static_cast<double>(frames) / *rate;
  if (!(json.duration >= kMinTakeSeconds && json.duration <= kMaxTakeSeconds)) return std::nullopt;
  // 480,000 frames need 5,760,000 bytes of 12 per triple. resize_file fills the added part with
  // zeros, and a longer stream is left as it is. The duration check above also limits `frames`, so
  // this product cannot overflow.
  if (const std::uint64_t cym_bytes = frames * 3 * sizeof(float); *cym < cym_bytes) {
    std::error_code ec;
    std::filesystem::resize_file(take / "cym.f32", cym_bytes, ec);
    if (ec) return std::nullopt;
  }
  json.sample_rate = *rate;
  // Two levels up from the take: <root>/<takes>/a_5.take looks for <root>/a_5.mp4.
  const std::filesystem::path mp4 =
      take.parent_path().parent_path() / (take.filename().replace_extension(".mp4"));
  if (file_bytes(mp4)) json.preview = preview_text(mp4);
  // Must stay the last step. If an earlier one fails there is still no take.json, so a later call
  // can try again, and it finds any filling of cym.f32 already done.
  if (!write_file_atomic(take / "take.json", take_json_text(json))) return std::nullopt;
  return json.duration;
}

bool is_take_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return is_take_folder_name(path) && std::filesystem::exists(path / "take.json", ec);
}

// ---- timeline.bin ----------------------------------------------------------------------------

std::string timeline_header(double sample_rate) {
  // The header has to stay on one line, because read_timeline_head ends it at the first line feed.
  json::Writer w(json::Style::Compact);
  w.begin_object();
  w.key("field_bytes");
  // parse_timeline chooses the record layout by this number, so it must be the size
  // append_frame_record really writes.
  w.uint(kFieldBytes);
  w.key("sample_rate");
  w.f64(sample_rate);
  w.key("version");
  w.uint(1);
  w.end_object();
  std::string out = w.take();
  out.push_back('\n');
  return out;
}

std::uint32_t stored_trace_length(float samples) noexcept { return saturating_cast<std::uint32_t>(samples); }

// Layout: tag, 32-bit length, then the text, 5 + n bytes in all. The text must be shorter than 4
// GiB for its length to fit.
void append_state_record(std::string& out, std::string_view look_json) {
  out.push_back(static_cast<char>(kTagState));
  put(out, static_cast<std::uint32_t>(look_json.size()));
  out.append(look_json);
}

// Offsets within the record: tag 0, time 1, matrix 9, lissajous 73, trace length 74, field 78,
// which makes 4382 bytes. parse_timeline reads at these fixed offsets, so order, types and
// kFrameRecordHead can only change together with it.
void append_frame_record(std::string& out, const TimelineFrameRecord& frame) {
  out.push_back(static_cast<char>(kTagFrame));
  put(out, frame.time);
  put(out, frame.view_projection);
  out.push_back(frame.lissajous ? 1 : 0);
  put(out, frame.trace_length);
  put(out, frame.field);
}

FieldBytes widen_legacy_field(std::span<const std::uint8_t, kLegacyFieldBytes> legacy) {
  constexpr std::size_t kLegacyModes = (kLegacyFieldBytes - kFieldHeadBytes) / 2;  // 384 bytes
  constexpr std::size_t kModes = (kFieldBytes - kFieldHeadBytes) / 2;              // 2048 bytes
  // Zeroed first, so the modes that the legacy layout lacks read as zero.
  FieldBytes wide{};
  std::copy_n(legacy.begin(), kFieldHeadBytes + kLegacyModes, wide.begin());
  // The second array moves: it starts at byte 592 (208 + 384) of the legacy record and at byte
  // 2256 (208 + 2048) of the wide one. One straight copy would put it inside the first array.
  std::copy_n(legacy.begin() + kFieldHeadBytes + kLegacyModes, kLegacyModes,
              wide.begin() + kFieldHeadBytes + kModes);
  return wide;
}

Result<std::vector<TimelineEntry>> parse_timeline(std::string_view bytes) {
  Result<TimelineHead> timeline = read_timeline_head(bytes);
  if (!timeline) return std::move(timeline).take_error();

  // Stays 0 when the key is missing or is not an integer, and is then refused below as a foreign
  // layout.
  std::uint64_t field_bytes = 0;
  if (const json::Value* v = timeline->header.find("field_bytes");
      v && v->kind() == json::Value::Kind::UInt) {
    field_bytes = v->as_uint();
  } else if (v && v->kind() == json::Value::Kind::NegInt) {
    // A negative count is reported as found, like any other foreign layout.
    return fail("timeline from a different build (FieldUniforms " + integer_text(v->as_negint()) + " vs " +
                integer_text(kFieldBytes) + " or legacy " + integer_text(kLegacyFieldBytes) + ")");
  }
  if (field_bytes != kFieldBytes && field_bytes != kLegacyFieldBytes) {
    return fail("timeline from a different build (FieldUniforms " + integer_text(field_bytes) + " vs " +
                integer_text(kFieldBytes) + " or legacy " + integer_text(kLegacyFieldBytes) + ")");
  }
  // 78 + 4304 = 4382 bytes, or 78 + 976 = 1054 for a legacy timeline.
  const std::size_t frame_bytes = kFrameRecordHead + field_bytes;

  std::vector<TimelineEntry> entries;
  // The look in force. Frames that come before any readable look are skipped, as there is nothing
  // to draw them with.
  std::optional<VisualSettings> look;
  std::size_t at = timeline->records_at;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const auto tag = static_cast<std::uint8_t>(bytes[at]);
    if (tag == kTagState) {
      if (left < 5) break;
      const std::uint32_t n = get<std::uint32_t>(bytes, at + 1);
      // Compared with what is left rather than added to `at`, so a huge stored length cannot wrap
      // around and pass.
      if (n > left - 5) break;
      Result<VisualSettings> read = read_visual_settings_take(bytes.substr(at + 5, n));
      // An unreadable look clears the one in force: the frames after it are dropped up to the next
      // readable look, not paired with outdated settings.
      look = read ? std::optional(std::move(read).value()) : std::nullopt;
      at += 5 + static_cast<std::size_t>(n);
    } else if (tag == kTagFrame) {
      if (left < frame_bytes) break;
      if (look) {
        TimelineEntry& e = entries.emplace_back(TimelineEntry{{}, *look});
        e.frame.time = get<double>(bytes, at + 1);
        e.frame.view_projection = get<std::array<float, 16>>(bytes, at + 9);
        e.frame.lissajous = bytes[at + 73] != 0;
        e.frame.trace_length = get<std::uint32_t>(bytes, at + 74);
        const auto* field = reinterpret_cast<const std::uint8_t*>(bytes.data() + at + kFrameRecordHead);
        if (field_bytes == kFieldBytes) {
          std::copy_n(field, kFieldBytes, e.frame.field.begin());
        } else {
          e.frame.field =
              widen_legacy_field(std::span<const std::uint8_t, kLegacyFieldBytes>(field, kLegacyFieldBytes));
        }
      }
      // Advances for skipped frames too, or the loop would stand still on them.
      at += frame_bytes;
    } else {
      // A record with an unknown tag has no known length, so nothing after it can be located. The
      // whole parse fails, including frames already read.
      return fail("timeline: unknown record");
    }
  }
  // Also reached after a truncated record: a file cut within its first frame is an error, while
  // one cut later gives the frames before the cut.
  if (entries.empty()) return fail("timeline: no frames");
  return entries;
}

Result<std::vector<TimelineEntry>> read_timeline(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Result<std::string> bytes = read_take_file(path, max_bytes);
  if (!bytes) return std::move(bytes).take_error();
  return parse_timeline(*bytes);
}

Result<TimelineWriter> TimelineWriter::create(const std::filesystem::path& path, double sample_rate) {
  std::optional<BufferedFile> file = BufferedFile::create(path);
  if (!file) return fail(system_text(errno));
  // The header is flushed at once, not left in the buffer, so that a recording killed soon
  // afterwards still has the sample rate that recover_unfinished_take needs.
  if (!file->append(timeline_header(sample_rate)) || !file->flush())
    return fail(system_text(file->error()));
  return TimelineWriter(std::move(*file));
}

void TimelineWriter::append_frame(const VisualSettings& look, const TimelineFrameRecord& frame) {
  if (!file_) return;
  // last_look_ is empty at first, so a look record precedes the first frame, as parse_timeline
  // requires.
  if (!last_look_ || !(*last_look_ == look)) {
    last_look_ = look;
    std::string text;
    text.reserve(128);
    write_visual_settings_compact(look, text);
    scratch_.clear();
    append_state_record(scratch_, text);
    append(scratch_);
  }
  scratch_.clear();
  append_frame_record(scratch_, frame);
  // If writing the look failed just before, file_ is already gone and this does nothing; no frame
  // follows a missing look.
  append(scratch_);
}

// Each call must carry one whole record, since a failure cuts the file back to a record's end.
void TimelineWriter::append(std::string_view bytes) {
  if (file_ && !file_->append(bytes)) stop_at_failure();
}

void TimelineWriter::stop_at_failure() {
  // Read before the file is reset below. EIO stands in when the file reports no errno, so error()
  // is nonzero after any failure.
  error_ = file_->error() != 0 ? file_->error() : EIO;
  file_->cut_to_committed();
  file_.reset();
  // Raised last, with release order: a thread that sees it through an acquire load also sees the
  // file already cut and closed.
  incomplete_->store(true, std::memory_order_release);
}

// Bytes still in the buffer can fail here, so the incomplete flag is final only once close() has
// returned. A second call does nothing.
void TimelineWriter::close() {
  if (!file_) return;
  if (!file_->flush()) {
    stop_at_failure();
    return;
  }
  file_.reset();
}

// ---- names -----------------------------------------------------------------------------------

Result<ClaimedCaptureFile> claim_capture_file(
    const std::filesystem::path& folder, std::int64_t unix_seconds, std::string_view extension,
    const std::function<bool(const std::string& stem)>& claim_more) {
  // The first try has no counter and the second ends in "_2", so no name ends in "_1" as a
  // counter.
  const std::string base = "quillora_" + integer_text(std::max<std::int64_t>(unix_seconds, 0));
  for (unsigned n = 1; n < 100000; ++n) {
    std::string stem = n == 1 ? base : base + "_" + integer_text(n);
    std::filesystem::path path = folder / (stem + std::string(extension));
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      // Any error other than a taken name, such as a missing folder, would meet the next names as
      // well, so the search ends here.
      return fail(system_text(errno));
    }
    // Asked only after the file exists, so the stem is already held while its other parts are
    // claimed.
    if (claim_more && !claim_more(stem)) {
      ::unlink(path.c_str());
      continue;
    }
    return ClaimedCaptureFile{std::move(path), std::move(stem), std::move(file)};
  }
  return fail("no free file name");
}

Result<RecordingPaths> claim_recording_paths(const std::filesystem::path& snapshots,
                                             const std::filesystem::path& takes, bool keep_take,
                                             std::int64_t unix_seconds) {
  if (keep_take) {
    // A failure here may be ignored: mkdir below then fails with something other than EEXIST, and
    // the recording keeps its stem without a take folder.
    std::error_code ignored;
    std::filesystem::create_directories(takes, ignored);
  }
  auto take_of = [&](const std::string& stem) { return takes / (stem + ".take"); };
  Result<ClaimedCaptureFile> mp4 =
      claim_capture_file(snapshots, unix_seconds, ".mp4", [&](const std::string& stem) {
        const std::filesystem::path folder = take_of(stem);
        // Without a take to keep, the folder is only looked for, not made. symlink_status makes a
        // dangling link count as taken too, which matches what mkdir would answer.
        if (!keep_take) {
          std::error_code ec;
          return !std::filesystem::exists(std::filesystem::symlink_status(folder, ec));
        }
        // A folder that cannot be made for another reason than being there is no reason to pass the
        // stem over: the recording goes on without its take files, as when the folder fails later.
        return ::mkdir(folder.c_str(), 0755) == 0 || errno != EEXIST;
      });
  if (!mp4) return std::move(mp4).take_error();
  // The take folder's path is filled in even when no folder was made, so having the path does not
  // prove that the folder exists.
  return RecordingPaths{std::move(mp4->path), take_of(mp4->stem), std::move(mp4->file)};
}

}  // namespace qlr::capture
