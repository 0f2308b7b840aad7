#pragma once
// Where the wavetable references of preset files lead, and the few file helpers the preset load, save
// and edits share. References come from files that anybody may have written, so every file they lead
// to is confined: a reference into the Wavetables folder must be relative and free of "..", and any
// file found must be a regular file of at most kMaxWavetableFileBytes. [thread-safe]

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace qlr {

namespace json {
class Value;
}

/// True when the root is an object whose `format` is the text "quillora-preset".
bool is_preset_root(const json::Value& root);

/// The package id of a package reference "pack:<id>/<path>", or nothing for any other text.
std::optional<std::string> preset_ref_pack_id(std::string_view ref);

/// The reference under which a wavetable file is stored: relative to the Wavetables folder or the
/// factory wavetable package's content folder, with "/" separators; nothing when under neither.
std::optional<std::string> portable_content_ref(const std::filesystem::path& path);

/// The existing file a stored reference stands for (an installed package's content or the shared
/// Wavetables folder, through the package lookup), checked as a wavetable file; nothing when there is
/// none.
std::optional<std::filesystem::path> find_wavetable_file(
    std::string_view ref, const std::optional<std::filesystem::path>& wavetables);

/// A plain reference taken as a file inside the Wavetables folder: relative, no "..", a regular file
/// within the size cap, still inside the folder once links are resolved; or the reason it is refused.
Result<std::filesystem::path> wavetable_file_in_folder(std::string_view ref,
                                                       const std::filesystem::path& wavetables);

/// A regular file of at most kMaxWavetableFileBytes, or the reason it is not.
Result<void> check_wavetable_file(const std::filesystem::path& file);

/// Replaces a preset file atomically (write_file_atomic), after removing from its folder the temporary
/// files of earlier replacing writes whose writer process is gone (a save killed half-way).
Result<void> write_preset_text(const std::filesystem::path& path, std::string_view text);
/// The removal alone: ".NAME.qlr2.tmp-PID-N" files whose process PID no longer runs, written more than
/// a minute ago.
void remove_stale_preset_temporaries(const std::filesystem::path& folder);

/// The whole content of a preset file, or the file system's text: only a regular file (a link's target
/// must be one) of at most kMaxPresetFileBytes is read, and the open never blocks.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace qlr
