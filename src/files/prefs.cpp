#include "files/prefs.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "json/record.hpp"

namespace qlr::files {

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

std::optional<std::string> read_text_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::size_t prefs_field_index(std::string_view key) noexcept {
  return json::record_decl<Prefs>().index_of(key);
}

Result<Prefs> parse_prefs_text(std::string_view text) { return json::from_json_text<Prefs>(text); }

void repair_loaded_prefs(Prefs& prefs) noexcept {
  if (prefs.photo_size == 0) prefs.photo_size = std::max(prefs.snapshot_size, kMinPhotoSize);
  if (prefs.video_size == 0) prefs.video_size = kRepairedVideoSize;
  if (prefs.video_fps == 0) prefs.video_fps = kRepairedVideoFps;
  if (prefs.freq_decimals < kMinFreqDecimals) prefs.freq_decimals = kMinFreqDecimals;
  if (prefs.freq_decimals > kMaxFreqDecimals) prefs.freq_decimals = kMaxFreqDecimals;
}

std::string prefs_text(const Prefs& prefs) { return json::to_json_indented(prefs); }

Prefs load_prefs() {
  Prefs prefs = [] {
    const auto root = app_data_root();
    if (!root) return Prefs{};
    const auto text = read_text_file(*root / kPrefsFileName);
    if (!text || !is_valid_utf8(*text)) return Prefs{};
    auto parsed = parse_prefs_text(*text);
    if (!parsed) return Prefs{};
    repair_loaded_prefs(*parsed);
    return std::move(parsed).value();
  }();
  units_imperial_flag.store(prefs.units_imperial, std::memory_order_relaxed);
  return prefs;
}

void save_prefs(const Prefs& prefs) {
  units_imperial_flag.store(prefs.units_imperial, std::memory_order_relaxed);
  const auto root = app_data_root();
  if (!root) return;
  std::error_code ignored;
  std::filesystem::create_directories(*root, ignored);
  (void)write_file_atomic(*root / kPrefsFileName, prefs_text(prefs));
}

}  // namespace qlr::files
