// Reading preset files: the whole preset with its wavetables resolved, or only its metadata.

#include <cmath>
#include <numbers>

#include "common/path_text.hpp"
#include "files/folders.hpp"
#include "files/wav_import.hpp"
#include "json/json.hpp"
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

// A record holding a number that is not finite could not be saved again; such a file is refused.
template <typename R>
Result<void> refuse_non_finite(const std::optional<R>& record, std::string_view entry) {
  if (!record) return {};
  if (const auto field = first_non_finite_field(*record)) {
    return fail("number out of range in `" + std::string(entry) + "` field `" + std::string(*field) + "`");
  }
  return {};
}

Result<void> check_finite(const LoadedPreset& p) {
  if (auto r = refuse_non_finite(std::optional<QuilloraState>(p.state), "engine"); !r) return r;
  if (auto r = refuse_non_finite(p.visual, "visual"); !r) return r;
  return refuse_non_finite(p.host, "host");
}

}  // namespace

Result<LoadedPreset> load_v2_preset(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::move(root).take_error();

  LoadedPreset out;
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
  if (auto finite = check_finite(out); !finite) return std::move(finite).take_error();
  return out;
}

std::optional<PresetMeta> read_preset_meta_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::nullopt;

  PresetMeta meta;
  if (is_preset_root(*root)) {
    if (const json::Value* v = root->find("meta")) {
      if (auto read = read_preset_meta_value(*v)) meta = std::move(read).value();
    }
    if (is_blank_text(meta.name)) meta.name = file_stem_text(path);
  } else {
    meta.name = file_stem_text(path);
  }
  return meta;
}

}  // namespace qlr
