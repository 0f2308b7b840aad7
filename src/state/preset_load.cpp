// Reading preset files: the whole preset with its wavetables resolved, or only its metadata.

#include <cmath>
#include <numbers>

#include "common/bounded_read.hpp"
#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/wav_import.hpp"
#include "json/json.hpp"
#include "json/text_reader.hpp"
#include "state/preset_content.hpp"
#include "state/preset_file.hpp"
#include "state/records_json.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPlaceholderSize = 2048;

// One cycle of a sine, standing in for package content that is not installed.
SampleList sine_placeholder() {
  SampleList out(kPlaceholderSize);
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  for (std::size_t k = 0; k < kPlaceholderSize; ++k) {
    out[k] = std::sin(static_cast<float>(k) * 0x1p-11f * two_pi);
  }
  return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The file a reference stands for, or why the file in the Wavetables folder it names cannot be read;
// nothing when there is no file to try.
std::optional<Result<fs::path>> referenced_file(const std::string& ref, bool package,
                                                const std::optional<fs::path>& wavetables) {
  if (auto found = find_wavetable_file(ref, wavetables)) return Result<fs::path>(std::move(*found));
  if (package || !wavetables) return std::nullopt;
  return wavetable_file_in_folder(ref, *wavetables);
}

// Resolves one entry into slot i of the state: the referenced file, else the embedded samples, else
// (package references only) the placeholder with a missing-content report, else an empty slot.
void resolve_entry(const WavetableEntry& e, const std::optional<fs::path>& wavetables, LoadedPreset& out) {
  if (e.slot < CUSTOM_WAVE_FIRST_KIND || e.slot >= CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT) {
    out.warnings.push_back("Slot wavetable fuori range: " + std::to_string(e.slot));
    return;
  }
  const std::size_t i = static_cast<std::size_t>(e.slot - CUSTOM_WAVE_FIRST_KIND);
  QuilloraState& s = out.state;
  const auto store = [&](SampleList samples) {
    s.custom_wavetables[i] = std::move(samples);
    s.custom_wavetable_names[i] = e.name;
    s.custom_wavetable_paths[i] = e.ref;
  };

  const std::optional<std::string> pack_id = e.ref ? preset_ref_pack_id(*e.ref) : std::nullopt;
  if (e.ref) {
    if (auto file = referenced_file(*e.ref, pack_id.has_value(), wavetables)) {
      auto samples = file->ok() ? files::import_wav_wavetable(file->value())
                                : Result<std::vector<float>>(fail(file->error()));
      if (samples) {
        store(std::move(samples).value());
        return;
      }
      out.warnings.push_back("Wavetable " + quoted(e.name) + " non caricabile: " + samples.error());
    }
  }

  if (e.embedded) {
    auto bytes = decode_base64(*e.embedded);
    if (!bytes) {
      out.warnings.push_back("Wavetable " + quoted(e.name) + " embedded corrotta: " + bytes.error());
    } else if (bytes->size() % 4 != 0) {
      out.warnings.push_back("Wavetable " + quoted(e.name) +
                             " embedded corrotta: lunghezza non multipla di 4 byte");
    } else {
      SampleList samples = embedded_bytes_to_samples(*bytes);
      files::zero_non_finite_samples(samples);
      store(std::move(samples));
      return;
    }
  }

  if (pack_id) {
    out.missing_content.push_back(MissingPackContent{*pack_id, e.name, e.slot});
    store(sine_placeholder());
    return;
  }
  if (!e.ref && !e.embedded) {
    out.warnings.push_back("Wavetable " + quoted(e.name) + ": né riferimento né dati embedded");
  }
  s.custom_wavetables[i].reset();
  s.custom_wavetable_names[i].reset();
  s.custom_wavetable_paths[i].reset();
}

// A number beyond a 32-bit float's range reads as an infinity; the field takes its default instead, so
// the sound still loads, plays and can be saved again, and a note names the field.
template <typename R>
void restore_record(R& record, std::string_view entry, LoadedPreset& out) {
  for (const std::string_view field : restore_non_finite_fields(record)) {
    out.range_notes.push_back(out_of_range_note(entry, field));
  }
}

}  // namespace

Result<LoadedPreset> load_v2_preset(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::move(root).take_error();

  LoadedPreset out;
  out.meta = preset_meta_of_root(*root, path);
  if (!is_preset_root(*root)) {
    auto state = read_engine_state_value(*root);
    if (!state) return std::move(state).take_error();
    out.state = std::move(state).value();
  } else {
    auto file = read_preset_file_value(*root);
    if (!file) return std::move(file).take_error();
    PresetFile& f = *file;
    out.state = std::move(f.engine);
    out.visual = std::move(f.visual);
    out.host = std::move(f.host);
    out.liquid_lab = std::move(f.liquid_lab);
    const std::optional<fs::path> wavetables = files::wavetables_dir();
    for (const WavetableEntry& e : f.wavetables) resolve_entry(e, wavetables, out);
  }
  restore_record(out.state, "engine", out);
  if (out.visual) restore_record(*out.visual, "visual", out);
  if (out.host) restore_record(*out.host, "host", out);
  return out;
}

std::string out_of_range_note(std::string_view entry, std::string_view field) {
  return "number out of range in `" + std::string(entry) + "` field `" + std::string(field) +
         "`: default used";
}

PresetMeta preset_meta_of_root(const json::Value& root, const fs::path& path) {
  PresetMeta meta;
  if (is_preset_root(root)) {
    if (const json::Value* v = root.find("meta")) {
      if (auto read = read_preset_meta_value(*v)) meta = std::move(read).value();
    }
  }
  if (is_blank_text(meta.name)) meta.name = file_stem_text(path);
  return meta;
}

namespace {

enum class FrontRead { kDone, kNeedMore, kNotJson, kNotObject };

// What a front read keeps of the root's `meta`: the whole object, or only its `category` text.
enum class FrontMeta { kWhole, kCategory };

// Reads the `category` text of a `meta` object and skips the rest of it; `category` stays none when
// the value is no object or its category no text. With `stop_early` the reading ends right after the
// category (the caller needs nothing further); false then means "done", not "cut".
bool read_meta_category(json::TextReader& r, std::optional<std::string>& category, bool stop_early,
                        bool& stopped) {
  stopped = false;
  if (r.peek() != json::TextReader::Next::Object) return r.skip_value();
  if (!r.begin_object()) return false;
  for (std::size_t i = 0;; ++i) {
    std::string key;
    bool more = false;
    if (!r.next_key(i, key, more)) return false;
    if (!more) return true;
    if (key == "category" && r.peek() == json::TextReader::Next::String) {
      std::string value;
      if (!r.read_string(value)) return false;
      category = std::move(value);
      if (stop_early) {
        stopped = true;
        return true;
      }
    } else if (!r.skip_value()) {
      return false;
    }
  }
}

// Reads the root's `format` and `meta` from the front of a document, stopping as soon as it knows
// them: both read, or a `format` that is not the preset tag. A text that ends early asks for more.
FrontRead read_front(std::string_view text, bool whole, FrontMeta keep, std::optional<std::string>& format,
                     std::optional<json::Value>& meta, std::optional<std::string>& category) {
  format.reset();
  meta.reset();
  category.reset();
  bool meta_seen = false;
  const FrontRead cut = whole ? FrontRead::kNotJson : FrontRead::kNeedMore;
  json::TextReader r(text);
  const json::TextReader::Next next = r.peek();
  if (next == json::TextReader::Next::End) return cut;
  if (next == json::TextReader::Next::Other) return FrontRead::kNotJson;
  if (next != json::TextReader::Next::Object) return FrontRead::kNotObject;
  if (!r.begin_object()) return cut;
  for (std::size_t i = 0;; ++i) {
    std::string key;
    bool more = false;
    if (!r.next_key(i, key, more)) return cut;
    if (!more) return FrontRead::kDone;
    if (key == "format") {
      std::string value;
      if (r.peek() == json::TextReader::Next::String ? !r.read_string(value) : !r.skip_value()) return cut;
      format = std::move(value);  // a format that is not a text is no preset's
    } else if (key == "meta" && keep == FrontMeta::kWhole) {
      json::Value value;
      if (!r.parse_value(value)) return cut;
      meta = std::move(value);
      meta_seen = true;
    } else if (key == "meta") {
      bool stopped = false;
      category.reset();
      if (!read_meta_category(r, category, format.has_value(), stopped)) return cut;
      if (stopped) return FrontRead::kDone;
      meta_seen = true;
    } else if (!r.skip_value()) {
      return cut;
    }
    if (format && (*format != PRESET_FORMAT || meta_seen)) return FrontRead::kDone;
  }
}

// The front of a file read until `read_front` knows what it asks for, in steps that double.
struct FrontOf {
  std::optional<std::string> format;
  std::optional<json::Value> meta;
  std::optional<std::string> category;
  bool not_object = false;
  bool further = false;  // the answer lies past the cap
};

std::optional<FrontOf> read_front_of(const fs::path& path, FrontMeta keep,
                                     std::uintmax_t cap = kMaxPresetFileBytes) {
  std::string text;
  std::size_t want = std::size_t{64} << 10;
  FrontOf out;
  std::optional<FrontRead> result;
  // A document that is no object holds no metadata; it is read on only to learn whether it is JSON.
  bool no_object = false;
  auto read = read_regular_file_chunks(path, kMaxPresetFileBytes, [&](std::string_view chunk) {
    text.append(chunk);
    while (text.size() >= want) {
      const FrontRead step =
          no_object ? FrontRead::kNeedMore : read_front(text, false, keep, out.format, out.meta, out.category);
      if (step == FrontRead::kNotObject) no_object = true;
      if (step != FrontRead::kNeedMore && step != FrontRead::kNotObject) {
        result = step;
        return false;
      }
      if (want >= cap) {
        out.further = true;
        return false;
      }
      want = want * 2 < cap ? want * 2 : static_cast<std::size_t>(cap);
    }
    return true;
  });
  if (!read) return std::nullopt;
  if (out.further) return out;
  if (*read == CappedRead::kWhole) {
    result = no_object ? FrontRead::kNotObject : read_front(text, true, keep, out.format, out.meta, out.category);
    if (*result == FrontRead::kNotObject) {
      json::TextReader r(text);
      if (!r.skip_value() || !r.finish()) result = FrontRead::kNotJson;
    }
  }
  if (!result || *result == FrontRead::kNotJson || *result == FrontRead::kNeedMore) return std::nullopt;
  out.not_object = *result == FrontRead::kNotObject;
  return out;
}

PresetMeta meta_of_front(const FrontOf& front, const fs::path& path) {
  PresetMeta out;
  // A document that is no object holds no metadata, whatever follows its first character.
  if (!front.not_object && front.format == PRESET_FORMAT && front.meta) {
    if (auto read = read_preset_meta_value(*front.meta)) out = std::move(read).value();
  }
  if (is_blank_text(out.name)) out.name = file_stem_text(path);
  return out;
}

}  // namespace

std::optional<PresetMeta> read_preset_meta_front(const fs::path& path) {
  std::optional<FrontOf> front = read_front_of(path, FrontMeta::kWhole);
  if (!front) return std::nullopt;
  return meta_of_front(*front, path);
}

PresetMetaFront read_preset_meta_front_within(const fs::path& path, std::size_t cap) {
  std::optional<FrontOf> front = read_front_of(path, FrontMeta::kWhole, cap);
  PresetMetaFront out;
  if (!front) return out;
  out.further = front->further;
  if (!out.further) out.meta = meta_of_front(*front, path);
  return out;
}

std::optional<std::string> read_preset_category_front(const fs::path& path) {
  std::optional<FrontOf> front = read_front_of(path, FrontMeta::kCategory);
  if (!front) return std::nullopt;
  // A document that is no object is no preset, whatever it holds.
  if (front->not_object || front->format != PRESET_FORMAT) return std::string();
  return std::move(front->category).value_or(std::string());
}

std::optional<PresetMeta> read_preset_meta_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::nullopt;
  return preset_meta_of_root(*root, path);
}

}  // namespace qlr
