#pragma once
// Preset files (".qlr2"): one sound with its look, the host-side settings of its medium, the
// liquid-lab settings and its oscillator wavetables, as one indented JSON document in UTF-8.
//
// The root record `PresetFile` is written key by key in declaration order; the oscillator wavetables
// leave the engine state on saving and travel as `WavetableEntry` items, each either a stored
// reference (a content package's "pack:<id>/<path>" or a path relative to the Wavetables folder) or
// the samples themselves, embedded as Base64 of little-endian 32-bit floats. Loading resolves the
// entries again: the referenced file first, then the embedded samples, then, for package references
// only, a one-cycle sine in place of the missing content; each problem becomes a warning and never
// fails the load.
//
// References read from a file never lead outside the Wavetables folder or a package's content folder:
// they must be relative, without "..", name a regular file and stay within kMaxWavetableFileBytes.
// Saves and in-place edits replace the file atomically, so a crash leaves the old file or the new one,
// and they take turns on one process-wide lock, so an edit's read and write never straddle another
// rewrite of the same file (a thumbnail stored while a save writes, a metadata edit meanwhile).
//
// Every function here is [thread-safe] (it touches only its arguments and the file system) and
// blocking; preset work runs on worker threads, never on the audio thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"
#include "state/host_snapshot.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

namespace json {
class Writer;
}

/// The `format` text that marks a preset file of this kind.
inline constexpr std::string_view PRESET_FORMAT = "quillora-preset";
/// The `version` a save writes; readers take any unsigned 32-bit value.
inline constexpr std::uint32_t PRESET_VERSION = 1;
/// The build version a save writes as `app_version`.
inline constexpr std::string_view PRESET_APP_VERSION = "2.2.4b";
/// The extension of preset files.
inline constexpr std::string_view PRESET_EXTENSION = ".qlr2";
/// The largest preset file any reader here reads: well above any preset a user makes (four embedded
/// 256-frame wavetables take 11 MB). Every read stops at it, whatever the file system says of the size.
inline constexpr std::uintmax_t kMaxPresetFileBytes = std::uintmax_t{64} << 20;
/// The largest wavetable file a preset's reference may lead to.
inline constexpr std::uintmax_t kMaxWavetableFileBytes = std::uintmax_t{256} << 20;

/// A preset's metadata. `thumb` is the Base64 text of a PNG image; a record without one is written
/// without the key.
struct PresetMeta {
  std::string name;
  std::string author;
  std::string category;
  std::vector<std::string> tags;
  std::string description;
  std::string created;  ///< the save date in UTC, "YYYY-MM-DD"
  std::string app_version;
  std::optional<std::string> thumb;

  bool operator==(const PresetMeta&) const = default;
};

/// One oscillator wavetable of a preset: `slot` 4 to 7 for oscillators 1 to 4 (other values are read
/// and then reported by the loader), the display name, and the reference or the embedded samples.
struct WavetableEntry {
  std::uint64_t slot = 0;
  std::string name;
  std::optional<std::string> ref;
  std::optional<std::string> embedded;

  bool operator==(const WavetableEntry&) const = default;
};

/// The root of a preset file.
struct PresetFile {
  std::string format;
  std::uint32_t version = 0;
  PresetMeta meta;
  QuilloraState engine;
  std::optional<VisualSettings> visual;
  std::optional<HostSnapshot> host;
  std::optional<json::Value> liquid_lab;  ///< any JSON value, kept as it stands
  std::vector<WavetableEntry> wavetables;

  bool operator==(const PresetFile&) const = default;
};

/// One wavetable whose package content is not installed.
struct MissingPackContent {
  std::string pack_id;
  std::string name;
  std::uint64_t slot = 0;

  bool operator==(const MissingPackContent&) const = default;
};

/// What a load hands to the editor. The caller applies `liquid_lab`, when present, to the
/// liquid-lab settings. `meta` is the file's metadata as read_preset_meta_file gives it, read from
/// the same parse, so the editor never reads the file again to show its name.
struct LoadedPreset {
  QuilloraState state;
  PresetMeta meta;
  std::optional<VisualSettings> visual;
  std::optional<HostSnapshot> host;
  std::optional<json::Value> liquid_lab;
  std::vector<std::string> warnings;
  std::vector<MissingPackContent> missing_content;
  /// One note per field whose number was out of range and took its default (out_of_range_note).
  std::vector<std::string> range_notes;
};

/// The note for a field of a preset's entry that held an out-of-range number and took its default:
/// "number out of range in `visual` field `exposure`: default used".
std::string out_of_range_note(std::string_view entry, std::string_view field);

// ---------------------------------------------------------------------------------------------------
// Load, save and in-place edits

/// Reads a preset file whole. A root without the `format` tag is read as a bare engine state. Fails
/// with the file system's or the JSON reader's text; wavetable problems only add warnings, and a number
/// out of range (an infinity once read) only gives its field the default, with a range note.
Result<LoadedPreset> load_v2_preset(const std::filesystem::path& path);

/// [thread-safe] Held by every save and in-place edit below while it reads and writes.
std::mutex& preset_rewrite_mutex();

/// Writes a preset file, creating or replacing it; the folder must exist. `liquid_lab` is the object
/// of the liquid-lab settings (null for none). The metadata's blank name becomes the file name,
/// `created` today's UTC date and `app_version` this build's.
Result<void> save_preset_file(const QuilloraState& state, const std::optional<VisualSettings>& visual,
                              const std::optional<HostSnapshot>& host, const std::filesystem::path& path,
                              PresetMeta meta, const json::Value& liquid_lab);

/// The metadata of a file for listings: nothing when it cannot be read or is not JSON, a record named
/// after the file for JSON that is not a preset or holds unreadable metadata. Like every read here it
/// reads only a regular file of at most kMaxPresetFileBytes and never blocks at the open.
std::optional<PresetMeta> read_preset_meta_file(const std::filesystem::path& path);

/// The metadata for listings, read from the front of the file only: the reading stops once the root's
/// `format` and `meta` are known, so a preset this program wrote is read up to the end of its metadata,
/// whatever its wavetables weigh. Otherwise as read_preset_meta_file, except that what follows the
/// metadata is not looked at: a file broken after it still gives it, and a repeated `meta` or `format`
/// key further on is not seen. A document that is no object gives the record named after the file: it
/// is read on only to learn whether it is JSON at all (text that is not gives nothing), and it is not
/// parsed a second time.
std::optional<PresetMeta> read_preset_meta_front(const std::filesystem::path& path);

/// How far a front read on the GUI thread goes before it leaves the file to a worker.
inline constexpr std::size_t kMetaFrontCap = std::size_t{256} << 10;

/// read_preset_meta_front within the first `cap` bytes (rounded up to the read's steps): `further`
/// when the metadata lies past them (a file whose wavetables come before its `meta`), which is then
/// for a worker to read; otherwise what read_preset_meta_front gives.
struct PresetMetaFront {
  bool further = false;
  std::optional<PresetMeta> meta;
};
PresetMetaFront read_preset_meta_front_within(const std::filesystem::path& path, std::size_t cap = kMetaFrontCap);

/// The `category` text of a file for the library's category listing, read from the front like
/// read_preset_meta_front but keeping nothing else of the metadata: the reading stops right after the
/// category when the `format` came before it (as in every file this program writes), so a long
/// description, tag list or thumbnail after it is never read. The empty text for JSON that is not a
/// preset or whose metadata holds no category text; nothing when the file cannot be read or is not JSON.
std::optional<std::string> read_preset_category_front(const std::filesystem::path& path);

/// The metadata of a parsed file: a preset root's `meta` (empty when absent or unreadable), any other
/// document none; a blank name becomes the file name without its last extension.
PresetMeta preset_meta_of_root(const json::Value& root, const std::filesystem::path& path);

/// Stores a PNG image as the file's thumbnail, keeping everything else the file holds.
Result<void> store_preset_thumbnail(const std::filesystem::path& path, std::span<const std::uint8_t> png);

/// Replaces the file's metadata; a record without a thumbnail keeps the file's thumbnail.
Result<void> update_preset_meta(const std::filesystem::path& path, const PresetMeta& meta);

// ---------------------------------------------------------------------------------------------------
// Records, their JSON forms and the sample encoding

/// Writers in the indented form at the writer's current depth.
void write_preset_meta_pretty(const PresetMeta& meta, json::Writer& w);
void write_wavetable_entry_pretty(const WavetableEntry& entry, json::Writer& w);
/// The whole file text of a preset record.
std::string preset_file_text(const PresetFile& file);

/// Value-tree readers: each record as an object or in array form.
Result<PresetFile> read_preset_file_value(const json::Value& v);
Result<PresetMeta> read_preset_meta_value(const json::Value& v);
Result<WavetableEntry> read_wavetable_entry_value(const json::Value& v);
std::size_t preset_file_field_index(std::string_view key) noexcept;
std::size_t preset_meta_field_index(std::string_view key) noexcept;

/// The metadata as a value tree with the keys of its written form (`thumb` only when present); fails
/// on a text that is not valid UTF-8.
Result<json::Value> preset_meta_to_value(const PresetMeta& meta);

/// Base64 with the standard alphabet and "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);
/// Strict decoding: canonical padding, no white space, nothing else after the text.
Result<std::string> decode_base64(std::string_view text);

/// Decoded `embedded` bytes (a multiple of 4) as samples: 4 bytes each, little-endian, in order.
std::vector<float> embedded_bytes_to_samples(std::string_view bytes);
/// Samples as the bytes of `embedded`.
std::string samples_to_embedded_bytes(std::span<const float> samples);

/// True when the text is empty or only Unicode white space.
bool is_blank_text(std::string_view text) noexcept;

}  // namespace qlr
