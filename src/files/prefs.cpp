#include "files/prefs.hpp"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>

#include "common/utf8.hpp"
#include "files/atomic_file.hpp"
#include "files/folders.hpp"
#include "files/strict_object.hpp"
#include "json/errors.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace qlr::files {

std::atomic<bool> units_imperial_flag{false};

const std::array<PrefsField, kPrefsFieldCount> kPrefsFields = {{
    {"show_v1_presets", &Prefs::show_v1_presets},
    {"preset_thumbnails", &Prefs::preset_thumbnails},
    {"theme_navy", &Prefs::theme_navy},
    {"library_grid", &Prefs::library_grid},
    {"bench_pulse", &Prefs::bench_pulse},
    {"render_half_rate", &Prefs::render_half_rate},
    {"snapshot_size", &Prefs::snapshot_size},
    {"video_quality", &Prefs::video_quality},
    {"photo_size", &Prefs::photo_size},
    {"video_size", &Prefs::video_size},
    {"video_fps", &Prefs::video_fps},
    {"keep_bounce_data", &Prefs::keep_bounce_data},
    {"first_run_done", &Prefs::first_run_done},
    {"units_imperial", &Prefs::units_imperial},
    {"freq_decimals", &Prefs::freq_decimals},
    {"note_stack", &Prefs::note_stack},
    {"note_choke", &Prefs::note_choke},
    {"bend_range", &Prefs::bend_range},
    {"dice_forge", &Prefs::dice_forge},
    {"key_hover_info", &Prefs::key_hover_info},
    {"audio_sample_rate", &Prefs::audio_sample_rate},
    {"audio_period", &Prefs::audio_period},
    {"audio_output", &Prefs::audio_output},
    {"audio_input", &Prefs::audio_input},
    {"midi_input", &Prefs::midi_input},
    {"bpm", &Prefs::bpm},
    {"preset_fade_ms", &Prefs::preset_fade_ms},
    {"drawers_open", &Prefs::drawers_open},
    {"update_check", &Prefs::update_check},
    {"update_notice_shown", &Prefs::update_notice_shown},
    {"update_dismissed", &Prefs::update_dismissed},
}};

namespace {

constexpr std::string_view kRecordName = "Prefs";
constexpr std::uint32_t kMinPhotoSize = 512;
constexpr std::uint32_t kRepairedVideoSize = 512;
constexpr std::uint32_t kRepairedVideoFps = 30;
constexpr std::uint8_t kMinFreqDecimals = 1;
constexpr std::uint8_t kMaxFreqDecimals = 3;

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

/// The record a file starts from: a missing key keeps these values.
Prefs absent_prefs() {
  Prefs prefs;
  prefs.photo_size = 0;
  prefs.video_size = 0;
  return prefs;
}

template <typename U>
bool read_unsigned(json::TextReader& r, U& out, std::string_view kind) {
  if (r.peek() != json::TextReader::Next::Number) return r.type_error(kind);
  const std::size_t at = r.offset();
  json::Number n;
  if (!r.read_number(n)) return false;
  if (n.kind == json::Value::Kind::Float) return r.fail_at(at, json::invalid_type(json::describe(n), kind));
  if (n.kind != json::Value::Kind::UInt || n.u > std::numeric_limits<U>::max()) {
    return r.fail_at(at, json::invalid_value(json::describe(n), kind));
  }
  out = static_cast<U>(n.u);
  return true;
}

bool read_f32(json::TextReader& r, float& out) {
  if (r.peek() != json::TextReader::Next::Number) return r.type_error("f32");
  const std::size_t at = r.offset();
  json::Number n;
  if (!r.read_number(n)) return false;
  const double d = n.kind == json::Value::Kind::UInt     ? static_cast<double>(n.u)
                   : n.kind == json::Value::Kind::NegInt ? static_cast<double>(n.i)
                                                         : n.d;
  // A number beyond the 32-bit range would become infinite and could never be written back.
  if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) {
    return r.fail_at(at, json::invalid_value(json::describe(n), "f32"));
  }
  out = static_cast<float>(d);
  return true;
}

bool read_field(json::TextReader& r, Prefs& prefs, const PrefsField& field) {
  using Next = json::TextReader::Next;
  return std::visit(Overloaded{
                        [&](bool Prefs::*m) {
                          const Next next = r.peek();
                          if (next != Next::True && next != Next::False) return r.type_error("a boolean");
                          return r.read_bool(prefs.*m);
                        },
                        [&](std::uint8_t Prefs::*m) { return read_unsigned(r, prefs.*m, "u8"); },
                        [&](std::uint32_t Prefs::*m) { return read_unsigned(r, prefs.*m, "u32"); },
                        [&](float Prefs::*m) { return read_f32(r, prefs.*m); },
                        [&](std::string Prefs::*m) {
                          if (r.peek() != Next::String) return r.type_error("a string");
                          return r.read_string(prefs.*m);
                        },
                    },
                    field.member);
}

bool read_object_form(json::TextReader& r, Prefs& prefs) {
  return read_strict_object(r, kPrefsFieldCount, prefs_field_index,
                            [&](std::size_t field) { return read_field(r, prefs, kPrefsFields[field]); });
}

bool read_array_form(json::TextReader& r, Prefs& prefs) {
  if (!r.begin_array()) return false;
  for (std::size_t index = 0;; ++index) {
    bool more = false;
    if (!r.next_element(index, more)) return false;
    if (!more) return true;
    if (index == kPrefsFieldCount) return r.fail(json::invalid_length(index + 1, json::kFewerElements));
    if (!read_field(r, prefs, kPrefsFields[index])) return false;
  }
}

std::optional<std::string> read_text_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::size_t prefs_field_index(std::string_view key) noexcept {
  for (std::size_t i = 0; i < kPrefsFieldCount; ++i) {
    if (kPrefsFields[i].key == key) return i;
  }
  return kPrefsFieldCount;
}

Result<Prefs> parse_prefs_text(std::string_view text) {
  json::TextReader r(text);
  Prefs prefs = absent_prefs();
  bool ok = false;
  switch (r.peek()) {
    case json::TextReader::Next::Object:
      ok = read_object_form(r, prefs);
      break;
    case json::TextReader::Next::Array:
      ok = read_array_form(r, prefs);
      break;
    default:
      ok = r.type_error(json::expected_struct(kRecordName));
      break;
  }
  if (ok) ok = r.finish();
  if (!ok) return fail(r.error());
  return prefs;
}

void repair_loaded_prefs(Prefs& prefs) noexcept {
  if (prefs.photo_size == 0) prefs.photo_size = std::max(prefs.snapshot_size, kMinPhotoSize);
  if (prefs.video_size == 0) prefs.video_size = kRepairedVideoSize;
  if (prefs.video_fps == 0) prefs.video_fps = kRepairedVideoFps;
  if (prefs.freq_decimals < kMinFreqDecimals) prefs.freq_decimals = kMinFreqDecimals;
  if (prefs.freq_decimals > kMaxFreqDecimals) prefs.freq_decimals = kMaxFreqDecimals;
}

std::string prefs_text(const Prefs& prefs) {
  json::Writer w(json::Style::Indented);
  w.begin_object();
  for (const PrefsField& field : kPrefsFields) {
    w.key(field.key);
    std::visit(Overloaded{
                   [&](bool Prefs::*m) { w.boolean(prefs.*m); },
                   [&](std::uint8_t Prefs::*m) { w.uint(prefs.*m); },
                   [&](std::uint32_t Prefs::*m) { w.uint(prefs.*m); },
                   [&](float Prefs::*m) { w.f32(prefs.*m); },
                   [&](std::string Prefs::*m) { w.string(prefs.*m); },
               },
               field.member);
  }
  w.end_object();
  return w.take();
}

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
  (void)replace_file_atomically(*root / kPrefsFileName, prefs_text(prefs));
}

}  // namespace qlr::files
