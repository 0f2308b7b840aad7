// Writing preset files: the live state with its oscillator wavetables as entries of their own.

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/ascii.hpp"
#include "common/atomic_file.hpp"
#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "state/preset_content.hpp"
#include "state/preset_file.hpp"
#include "state/records_json.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// Today in UTC as "YYYY-MM-DD"; a clock before 1970 gives 1970-01-01.
std::string utc_date_today() {
  using namespace std::chrono;
  const auto days_since_epoch = floor<days>(system_clock::now()).time_since_epoch().count();
  const year_month_day date{sys_days{days{days_since_epoch < 0 ? 0 : days_since_epoch}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// The entry of oscillator slot i: its stored reference when that still leads somewhere (package
// references always), else its samples embedded.
WavetableEntry wavetable_entry(const QuilloraState& state, std::size_t i,
                               const std::optional<fs::path>& wavetables) {
  WavetableEntry e;
  e.slot = CUSTOM_WAVE_FIRST_KIND + i;
  e.name = state.custom_wavetable_names[i].value_or("custom_" + std::to_string(i + 1));
  const std::optional<std::string>& path = state.custom_wavetable_paths[i];
  if (path && (preset_ref_pack_id(*path) || find_wavetable_file(*path, wavetables))) {
    e.ref = *path;
  } else {
    e.embedded = encode_base64(samples_to_embedded_bytes(*state.custom_wavetables[i]));
  }
  return e;
}

template <typename R>
Result<void> refuse_non_finite(const R& record, std::string_view entry) {
  if (const auto field = first_non_finite_field(record)) {
    return fail("cannot save a number that is not finite: `" + std::string(entry) + "` field `" +
                std::string(*field) + "`");
  }
  return {};
}

}  // namespace

Result<void> save_preset_file(const QuilloraState& state, const std::optional<VisualSettings>& visual,
                              const std::optional<HostSnapshot>& host, const fs::path& path, PresetMeta meta,
                              const json::Value& liquid_lab) {
  PresetFile file;
  file.format = PRESET_FORMAT;
  file.version = PRESET_VERSION;
  file.engine = quillora_state_clone(state);
  const std::optional<fs::path> wavetables = files::wavetables_dir();
  for (std::size_t i = 0; i < CUSTOM_WAVE_COUNT; ++i) {
    if (!state.custom_wavetables[i]) continue;
    file.wavetables.push_back(wavetable_entry(state, i, wavetables));
    file.engine.custom_wavetables[i].reset();
  }

  if (is_blank_text(meta.name)) meta.name = file_stem_text(path);
  meta.created = utc_date_today();
  meta.app_version = PRESET_APP_VERSION;
  file.meta = std::move(meta);
  file.visual = visual;
  file.host = host;
  if (!liquid_lab.is_null()) file.liquid_lab = liquid_lab;

  // A number that is not finite would be written as null, and the file could not be read back.
  if (auto r = refuse_non_finite(file.engine, "engine"); !r) return r;
  if (visual) {
    if (auto r = refuse_non_finite(*visual, "visual"); !r) return r;
  }
  if (host) {
    if (auto r = refuse_non_finite(*host, "host"); !r) return r;
  }
  const std::string text = preset_file_text(file);
  std::lock_guard lock(preset_rewrite_mutex());
  return write_preset_text(path, text);
}

namespace {

// The writer's process id of a temporary file a replacing write leaves behind when it is killed:
// "." + the preset's file name + ".tmp-" + process id + "-" + counter. Nothing for any other name.
std::optional<pid_t> temporary_writer(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const std::size_t tmp = name.rfind(".tmp-");
  if (tmp == std::string_view::npos || tmp < 1 + PRESET_EXTENSION.size() + 1 ||
      !ascii_iequals(name.substr(tmp - PRESET_EXTENSION.size(), PRESET_EXTENSION.size()), PRESET_EXTENSION)) {
    return std::nullopt;
  }
  const std::string_view tail = name.substr(tmp + 5);
  const std::size_t dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return std::nullopt;
  const auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view pid = tail.substr(0, dash);
  if (!digits(pid) || !digits(tail.substr(dash + 1)) || pid.size() > 9) return std::nullopt;
  const long value = std::strtol(std::string(pid).c_str(), nullptr, 10);
  if (value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

}  // namespace

void remove_stale_preset_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::optional<pid_t> writer = temporary_writer(it->path().filename().native());
    std::error_code type_ec;
    if (!writer || !it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // A writer that still runs (this process included, or one of another user) keeps its file; so
    // does a file written in the last minute, which may belong to a writer on another machine or in
    // another process namespace sharing the folder.
    if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    std::error_code time_ec;
    const fs::file_time_type written = it->last_write_time(time_ec);
    if (time_ec || fs::file_time_type::clock::now() - written < std::chrono::minutes(1)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

Result<void> write_preset_text(const fs::path& path, std::string_view text) {
  remove_stale_preset_temporaries(path.parent_path());
  return write_file_atomic(path, text);
}

std::mutex& preset_rewrite_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace qlr
