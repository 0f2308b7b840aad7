#pragma once
// Installing package content: the last step of a synchronisation. Packages of kind "presets" are
// copied into "⟡ <title>" inside the Presets folder; "scales" and "wavetables" are used in place;
// every other kind is recorded with an empty receipt.
//
// Receipts come from a file anyone could edit, so a stale receipt only ever deletes what its own
// installation wrote: regular files inside its install folder (a "⟡ " folder directly in Presets,
// checked after resolving links) that still hold the content the receipt records, and empty folders
// there; never a link's target, never a file the user changed. A copy never writes through a link,
// never replaces a file that no installation wrote, and keeps a file the user changed beside the
// update's new one ("<name> (your version).qlr2", listed in the report's `kept`). Every file goes
// through the atomic write. [main-thread]

#include <string>
#include <string_view>
#include <vector>

#include "packages/sync.hpp"

namespace qlr::packages {

/// Changes the disk so that exactly the eligible packages are installed, and writes both receipts
/// files. `roots` holds the machine-wide root first, the user root second.
void install_pack_content(std::vector<PackRootSync>& roots, const Path& presets_folder,
                          JpkxSyncReport& report);

/// Copies the tree of `source` into `destination`, appending every copied file and, after the
/// folders inside it, every folder of the copy. False at the first failure. Links are followed only
/// when they stay inside `source`; a link at the destination is replaced, never written through.
bool copy_pack_tree(const Path& source, const Path& destination, std::vector<std::string>& files,
                    std::vector<std::string>& dirs);

/// Appends the title with every character that is not alphanumeric, a space, "-", "_" or "·"
/// replaced by a space.
void sanitize_file_name(std::string_view title, std::string& out);

/// The folder a presets package installs into: "⟡ " and the cleaned title ("package" when empty).
std::string preset_folder_name(std::string_view title);

}  // namespace qlr::packages
