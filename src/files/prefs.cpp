#include "files/prefs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/bounded_read.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "json/record.hpp"

namespace qlr::files {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinPhotoSize = 512;
constexpr std::uint32_t kRepairedVideoSize = 512;
constexpr std::uint32_t kRepairedVideoFps = 30;
constexpr std::uint8_t kMinFreqDecimals = 1;
constexpr std::uint8_t kMaxFreqDecimals = 3;

/// A 32-bit float that must stay finite: a number beyond the 32-bit range would turn infinite, be
/// written back as null and make the whole file unreadable, so it rejects the file instead.
struct FiniteF32 {
  static constexpr std::string_view kExpected = "a finite f32";

  static void write(json::Writer& w, const float& v) { json::write_json(w, v); }
  static bool read(const json::Value& v, float& out, std::string& error) {
    if (!json::read_json(v, out, error)) return false;
    if (std::isfinite(out)) return true;
    error = json::invalid_value(json::describe(v), kExpected);
    return false;
  }
  static bool read(json::TextReader& r, float& out) {
    r.peek();
    const std::size_t at = r.offset();
    if (!json::read_json(r, out)) return false;
    return std::isfinite(out) || r.fail_at(at, json::invalid_value("floating point", kExpected));
  }
};

}  // namespace

// The file's keys in order. The defaults are the values of a missing key: a fresh record's, except
// photo_size and video_size, which are 0 so that the repairs can derive them.
auto json_record(json::Tag<Prefs>) {
  using json::defaulted;
  const Prefs fresh;
  return json::record(
      "Prefs", defaulted("show_v1_presets", &Prefs::show_v1_presets, fresh.show_v1_presets),
      defaulted("preset_thumbnails", &Prefs::preset_thumbnails, fresh.preset_thumbnails),
      defaulted("theme_navy", &Prefs::theme_navy, fresh.theme_navy),
      defaulted("library_grid", &Prefs::library_grid, fresh.library_grid),
      defaulted("bench_pulse", &Prefs::bench_pulse, fresh.bench_pulse),
      defaulted("render_half_rate", &Prefs::render_half_rate, fresh.render_half_rate),
      defaulted("snapshot_size", &Prefs::snapshot_size, fresh.snapshot_size),
      defaulted("video_quality", &Prefs::video_quality, fresh.video_quality),
      defaulted("photo_size", &Prefs::photo_size, 0u), defaulted("video_size", &Prefs::video_size, 0u),
      defaulted("video_fps", &Prefs::video_fps, fresh.video_fps),
      defaulted("keep_bounce_data", &Prefs::keep_bounce_data, fresh.keep_bounce_data),
      defaulted("first_run_done", &Prefs::first_run_done, fresh.first_run_done),
      defaulted("units_imperial", &Prefs::units_imperial, fresh.units_imperial),
      defaulted("freq_decimals", &Prefs::freq_decimals, fresh.freq_decimals),
      defaulted("note_stack", &Prefs::note_stack, fresh.note_stack),
      defaulted("note_choke", &Prefs::note_choke, fresh.note_choke),
      defaulted("bend_range", &Prefs::bend_range, fresh.bend_range),
      defaulted("dice_forge", &Prefs::dice_forge, fresh.dice_forge),
      defaulted("key_hover_info", &Prefs::key_hover_info, fresh.key_hover_info),
      defaulted("audio_sample_rate", &Prefs::audio_sample_rate, fresh.audio_sample_rate),
      defaulted("audio_period", &Prefs::audio_period, fresh.audio_period),
      defaulted("audio_output", &Prefs::audio_output, fresh.audio_output),
      defaulted("audio_input", &Prefs::audio_input, fresh.audio_input),
      defaulted("midi_input", &Prefs::midi_input, fresh.midi_input),
      defaulted<FiniteF32>("bpm", &Prefs::bpm, fresh.bpm),
      defaulted<FiniteF32>("preset_fade_ms", &Prefs::preset_fade_ms, fresh.preset_fade_ms),
      defaulted("drawers_open", &Prefs::drawers_open, fresh.drawers_open),
      defaulted("update_check", &Prefs::update_check, fresh.update_check),
      defaulted("update_notice_shown", &Prefs::update_notice_shown, fresh.update_notice_shown),
      defaulted("update_dismissed", &Prefs::update_dismissed, fresh.update_dismissed));
}

namespace {

// Far above any preferences file; a bigger one, or one that is no regular file, is not read.
constexpr std::uintmax_t kMaxPrefsFileBytes = std::uintmax_t{16} << 20;

// One field of the record from its JSON value, when there is one: the field keeps its absent value
// when the value is not of its kind, and the key is named in `defaulted`.
template <typename Field>
void read_pref_field(const Field& f, const json::Value* value, Prefs& out,
                     std::vector<std::string>& defaulted) {
  out.*f.member = f.presence.value;
  if (!value) return;
  typename Field::member_type read{};
  std::string error;
  if (Field::codec::read(*value, read, error)) {
    out.*f.member = std::move(read);
  } else {
    defaulted.push_back(std::string(f.key) + ": " + error);
  }
}

}  // namespace

std::size_t prefs_field_index(std::string_view key) noexcept {
  return json::record_decl<Prefs>().index_of(key);
}

Result<Prefs> parse_prefs_text(std::string_view text, std::vector<std::string>* defaulted) {
  auto tree = json::parse_json_value_text(text);
  if (!tree) return std::move(tree).take_error();
  if (!tree->is_object() && !tree->is_array()) return fail("the preferences are not a JSON object");
  std::vector<std::string> notes;
  Prefs out;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        const auto value_of = [&](std::string_view key, std::size_t i) -> const json::Value* {
          if (tree->is_object()) return tree->find(key);
          return i < tree->as_array().size() ? &tree->as_array()[i] : nullptr;
        };
        ((read_pref_field(f, value_of(f.key, index), out, notes), ++index), ...);
      },
      json::record_decl<Prefs>().fields);
  if (tree->is_array() && tree->as_array().size() > kPrefsFieldCount) {
    notes.push_back("the " + std::to_string(tree->as_array().size() - kPrefsFieldCount) +
                    " elements after the last field are skipped");
  }
  if (defaulted) *defaulted = std::move(notes);
  return out;
}

void repair_loaded_prefs(Prefs& prefs) noexcept {
  if (prefs.photo_size == 0) prefs.photo_size = std::max(prefs.snapshot_size, kMinPhotoSize);
  if (prefs.video_size == 0) prefs.video_size = kRepairedVideoSize;
  if (prefs.video_fps == 0) prefs.video_fps = kRepairedVideoFps;
  if (prefs.freq_decimals < kMinFreqDecimals) prefs.freq_decimals = kMinFreqDecimals;
  if (prefs.freq_decimals > kMaxFreqDecimals) prefs.freq_decimals = kMaxFreqDecimals;
}

std::string prefs_text(const Prefs& prefs) { return json::to_json_indented(prefs); }

namespace {

// What is at the file's name: nothing, something that cannot be read (no rights, no regular file), or
// the record it holds (the defaults for a text that is not JSON, which is then kept aside first).
struct FileRecord {
  enum class Kind { kMissing, kUnreadable, kRead } kind = Kind::kMissing;
  Prefs prefs;
  std::string error;  // kUnreadable
};

FileRecord read_prefs_file(const Path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    return ec && ec != std::errc::no_such_file_or_directory
               ? FileRecord{FileRecord::Kind::kUnreadable, {}, ec.message()}
               : FileRecord{};
  }
  const Result<std::string> text = read_regular_file(file, kMaxPrefsFileBytes);
  if (!text) return {FileRecord::Kind::kUnreadable, {}, text.error()};
  std::vector<std::string> defaulted;
  auto parsed =
      is_valid_utf8(*text) ? parse_prefs_text(*text, &defaulted) : Result<Prefs>(fail("not UTF-8 text"));
  if (!parsed) {
    // The next save replaces the file: what it held is kept aside first.
    Path aside = file;
    aside += kPrefsSetAsideSuffix;
    const Result<void> kept = write_file_atomic(aside, *text);
    std::fprintf(stderr, "%s does not read (%s): the defaults apply%s\n", file.c_str(),
                 parsed.error().c_str(), kept ? ", the file is kept as preferences.json.bad" : "");
    return {FileRecord::Kind::kRead, Prefs{}, {}};
  }
  for (const std::string& note : defaulted) {
    std::fprintf(stderr, "%s: %s; its default applies\n", file.c_str(), note.c_str());
  }
  repair_loaded_prefs(*parsed);
  return {FileRecord::Kind::kRead, std::move(parsed).value(), {}};
}

// The advisory lock on the file beside the preferences, held for one read-modify-write.
class PrefsLock {
 public:
  explicit PrefsLock(const Path& file) {
    Path lock = file;
    lock += kPrefsLockSuffix;
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0) {
      error_ = "cannot open " + lock.string() + ": " + std::strerror(errno);
      return;
    }
    // Tried once: the saving thread is the editor's, which never waits for another editor.
    int taken = 0;
    while ((taken = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
      error_ = errno == EWOULDBLOCK ? std::string(kPrefsLockTakenText)
                                    : "cannot lock " + lock.string() + ": " + std::strerror(errno);
      return;
    }
    held_ = true;
  }
  ~PrefsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  PrefsLock(const PrefsLock&) = delete;
  PrefsLock& operator=(const PrefsLock&) = delete;

  bool held() const { return held_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string error_;
};

// Reads the file again under the lock, lets `change` set the keys of the saving owner and writes the
// result back.
Result<void> change_prefs_file(const std::function<void(Prefs& on_file)>& change) {
  const auto root = app_data_root();
  if (!root) return fail("there is no data folder");
  std::error_code ignored;
  fs::create_directories(*root, ignored);
  const Path file = *root / kPrefsFileName;
  const PrefsLock lock(file);
  if (!lock.held()) return fail(lock.error());
  FileRecord now = read_prefs_file(file);
  if (now.kind == FileRecord::Kind::kUnreadable) {
    return fail(file.string() + " cannot be read (" + now.error + "); it is left as it is");
  }
  change(now.prefs);
  return write_file_atomic(file, prefs_text(now.prefs));
}

}  // namespace

Prefs load_prefs() {
  Prefs prefs = [] {
    const auto root = app_data_root();
    if (!root) return Prefs{};
    FileRecord read = read_prefs_file(*root / kPrefsFileName);
    return read.kind == FileRecord::Kind::kRead ? std::move(read.prefs) : Prefs{};
  }();
  units_imperial_flag.store(prefs.units_imperial, std::memory_order_relaxed);
  return prefs;
}

Result<void> save_prefs_changes(const Prefs& prefs, Prefs& base) {
  units_imperial_flag.store(prefs.units_imperial, std::memory_order_relaxed);
  if (prefs == base) return {};
  Result<void> saved = change_prefs_file([&](Prefs& on_file) {
    std::apply(
        [&](const auto&... f) {
          ((prefs.*f.member != base.*f.member ? void(on_file.*f.member = prefs.*f.member) : void()), ...);
        },
        json::record_decl<Prefs>().fields);
  });
  if (saved) base = prefs;
  return saved;
}

Result<void> save_prefs(const Prefs& prefs) {
  units_imperial_flag.store(prefs.units_imperial, std::memory_order_relaxed);
  return change_prefs_file([&](Prefs& on_file) { on_file = prefs; });
}

}  // namespace qlr::files
