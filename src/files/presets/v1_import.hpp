#pragma once
// Presets of the previous major version (".qlj": JSON with camelCase keys), translated into the
// current records so that they play and can be saved in the current format. The format is only read.
//
// The translation is forgiving: only known keys are read, values of an unexpected JSON type are
// ignored, everything missing keeps a start value, values are clamped into the current ranges, and
// whatever cannot be translated becomes one warning text, in the order met. Only an unreadable file, a
// file that is not JSON, a file without an oscillator block and a result holding a number that is not
// finite fail the import.
//
// Everything here is [thread-safe] (it touches only its arguments and the file system) and blocking:
// imports run on worker threads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"
#include "state/host_snapshot.hpp"
#include "state/osc_config.hpp"
#include "state/quillora_state.hpp"

namespace qlr::files {

/// The error of a file without the oscillator block.
inline constexpr std::string_view kV1MissingOscillatorsError =
    "oscSet_quick mancante: non sembra un preset Quillora V1";

/// The translation of one previous-version preset.
struct ImportedV1Preset {
  QuilloraState state;
  ReverbSnapshot reverb;
  MotusSnapshot motus;
  std::optional<bool> fixed;  ///< the file's fixed mode, when it states one
  std::vector<std::string> warnings;
  /// One note per field whose number was out of range and took its default (out_of_range_note).
  std::vector<std::string> range_notes;
};

/// The reverb an import starts from.
ReverbSnapshot v1_reverb_start();

/// The oscillator every previous-version oscillator is read onto (not the default oscillator).
OscConfig v1_oscillator_start();

/// Reads the whole file and translates it. Fails with the file system's or the JSON reader's text,
/// with kV1MissingOscillatorsError, or when the translated state holds a number that is not finite.
Result<ImportedV1Preset> import_v1_preset(const std::filesystem::path& path);

/// The translation of an already parsed file (the part of import_v1_preset after reading).
Result<ImportedV1Preset> import_v1_preset_value(const json::Value& root);

/// Applies the known keys of one oscillator object onto `osc`; keys of another type are ignored.
void read_v1_oscillator(OscConfig& osc, const json::Value& value);

/// The custom wavetable slots handed out during one import, by reference text.
struct V1WavetableContext {
  std::optional<std::filesystem::path> wavetables;  ///< the shared Wavetables folder, if known
  std::map<std::string, std::uint32_t, std::less<>> slots;
  std::uint32_t next_slot = CUSTOM_WAVE_FIRST_KIND;
};

/// The custom slot (4 to 7) that holds the wavetable a reference names, loading it into the next free
/// slot the first time; nothing (with a warning for a reference that is not empty) when there is no
/// free slot, no file or the file does not import.
std::optional<std::uint32_t> resolve_v1_wavetable(V1WavetableContext& context, std::string_view ref,
                                                  QuilloraState& state, std::vector<std::string>& warnings);

/// The basic wave a reference's name suggests: 1 saw, 2 square (also "pulse"), 3 triangle, else 0 sine.
std::uint32_t v1_basic_wave_guess(std::string_view ref);

}  // namespace qlr::files
