#pragma once
// The tuning files on disk: the user's Scales folder and the "content" folders of installed packages
// of the kind "scales", listed for the tuning pages; reading a listed file into a table; and writing an
// exported text into the Scales folder with the notice the editor shows.
//
// The scan reads folder entries only (never the files), on a worker: a folder of many files never holds
// up a frame. Files are read when a row is used, and the selected file is kept as read while its path,
// size and modification time stay the same. Everything here is [main-thread] except the pure helpers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/tuning_state.hpp"
#include "packages/content_refs.hpp"

namespace qlr {

/// A name as a file name: every "/", "\", ":" and NUL becomes "-"; nothing else changes.
std::string clean_tuning_name(std::string_view name);

/// The longest file stem (in bytes) a tuning file is written under: with its extension (4 bytes) and
/// what the safe writer adds for its temporary name beside it (a dot before, ".tmp-", a process id of up
/// to 7 digits, "-" and a counter of up to 10 digits), it fits in a file name of 255 bytes.
inline constexpr std::size_t kLongestTuningStem = 255 - 4 - (1 + 5 + 7 + 1 + 10);
/// Whether a file stem is short enough to be written (see kLongestTuningStem).
inline bool tuning_stem_fits(std::string_view stem) { return stem.size() <= kLongestTuningStem; }
/// What the status line says when a name is refused for its length; nothing is written.
inline constexpr std::string_view kNameTooLongNotice =
    "Save failed  \u00b7  the name is too long for a file name";

/// True for an extension of exactly "tun" in any ASCII letter case (an AnaMark map); anything else is a
/// Scala scale.
bool is_tun_path(const std::filesystem::path& path);

/// The listing of a Scales folder (when there is one) and of the packages' "content" folders, in
/// this order: the folder's files by lower-cased name (ties keep their listing order), then each
/// package's files named "⟡<title> · <stem>", sorted the same way. Unreadable folders add nothing.
std::vector<TuningFileEntry> scan_tuning_folders(const std::optional<std::filesystem::path>& scales_folder,
                                                 const std::vector<packages::PackListing>& packs);

/// The cached listing of the Scales folder and the installed "scales" packages. When it is absent a
/// worker starts reading the folders (in place, when no thread can be started) and the listing read
/// before (none at first) stands for it until a later call finds the new one and keeps it.
const std::vector<TuningFileEntry>& scan_tuning_files(GuiState& state);

/// Whether the cached listing is there and read whole (no worker is reading the folders for it).
bool scale_list_ready(const GuiState& state);

/// Whether the folder holds "<clean name>.tun" or "<clean name>.scl".
bool tuning_name_taken(const std::filesystem::path& folder, std::string_view name);

/// What the status line says when an export would replace files of `stem` in the Scales folder that
/// the user has not agreed to overwrite; nothing is written.
std::string already_in_scales_notice(std::string_view stem);

/// Writes the text to the path atomically (a failed write leaves the old file whole) and puts
/// "Saved  ·  Scales / <file name>" or "Save failed  ·  <reason>" on the status line at `time`. Without
/// `replace` the file is written only where nothing has its name, and a file made there meanwhile
/// fails the write. Returns whether the file was written.
bool write_tuning_export(GuiState& state, double time, const std::filesystem::path& path,
                         std::string_view text, bool replace = true);

/// Reads a library file: a map for ".tun", else a scale.
Result<SelectedTable> load_tuning_entry(const std::filesystem::path& path);

/// The selected library file as read, read again only when its path, size or modification time
/// changed; a file that has gone is an error.
const Result<SelectedTable>& read_selected_file(TuningPageState& page, const std::filesystem::path& path);

/// The table a selection lays on the keyboard: a map's own table, or the scale from the root.
KeyTable selected_key_table(const SelectedTable& table, std::uint8_t root_key, double root_hz);
/// The label an applied selection carries: the map's or the scale's name.
const std::string& selected_label(const SelectedTable& table);

}  // namespace qlr
