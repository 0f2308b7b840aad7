#pragma once
// Stored content references and package listings.
//
// A reference is either "pack:<id>/<path>", a file relative to a package's "content" folder, or a
// plain relative path looked up in a base folder (the user's Wavetables folder) and in the factory
// wavetable package. References come from presets, which come from outside: a reference never leaves
// the folder it is looked up in (absolute paths and ".." are refused), inside a package no link may
// lead out of the package folder, and no name the package digest leaves out ("desktop.ini",
// "thumbs.db", ".DS_Store", files or folders) is served, so a signed package serves only what its
// signature covers. Only regular files resolve.
//
// Everything reads through discovery and considers usable packages only (so none that discovery
// refused for the shape of its tree). The factory wavetable root
// is cached process-wide for 10 seconds behind a mutex; everything else keeps no state. Code that
// draws asks for the last answer instead: a stale answer is then refreshed on a worker thread, so a
// frame never waits for the packages to be verified again. All functions are [thread-safe].

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/discovery.hpp"

namespace qlr::packages {

/// The id of the factory wavetable package.
inline constexpr std::string_view FACTORY_WAVETABLE_PACK_ID = "orvendel.wavetables.factory";

/// A package kind from the manifest's `kind` text (letter case counts); `Other` carries its text.
struct PackKind {
  enum Value : std::uint8_t { Scales, Presets, Wavetables, Palette, Plates, Lore, Other };
  Value value = Other;
  std::string other;  // the kind text, for `Other` only

  static PackKind from_text(std::string_view kind);
  friend bool operator==(const PackKind& a, const PackKind& b) {
    return a.value == b.value && (a.value != Other || a.other == b.other);
  }
};

/// One usable package in a listing. `folder` is the package folder; its content lies in "content".
struct PackListing {
  std::string id;
  std::string title;
  Path folder;
  std::string page_url;
  SignatureStatus status = SignatureStatus::Unsigned;
};

/// (id, path) of a package reference, views into `reference`; nothing for any other text.
std::optional<std::pair<std::string_view, std::string_view>> parse_pack_ref(std::string_view reference);

/// "pack:" + id + "/" + the relative path with every "\" turned into "/".
std::string make_pack_ref(std::string_view id, std::string_view relative_path);

/// The existing file a package reference names in the first usable package of its id that has it.
std::optional<Path> find_pack_content(std::string_view reference);

/// The relative paths to try for a stored path: "\" turned into "/", then the form with or without a
/// leading "FACTORY" folder. An empty path gives the single empty candidate.
std::vector<std::string> content_path_candidates(std::string_view path);

/// The existing file a stored reference names, looked up in the packages, the base folder and the
/// factory wavetable package; nothing when no file fits.
std::optional<Path> resolve_content_ref(std::string_view reference, const std::optional<Path>& base_folder);

/// The content folder of the factory wavetable package, cached for 10 seconds: an older answer is
/// looked up again on the calling thread.
std::optional<Path> factory_wavetable_root();

/// The factory root's last answer, for code that draws. An answer 10 seconds old or older is returned
/// as it is while one worker thread looks again; only before the first answer exists does the lookup
/// run on the calling thread.
std::optional<Path> last_factory_wavetable_root();

/// Stores the answer of a lookup made from the packages just read (the synchronisation reads them
/// all), as if factory_wavetable_root had found it now.
void remember_factory_wavetable_root(std::optional<Path> root);

/// Empties the factory root cache, so that the next call looks again; for tests.
void forget_factory_wavetable_root();

/// Makes the stored answer older by `by`, as if time had passed; for tests.
void age_factory_wavetable_root(std::chrono::seconds by);

/// True while a worker looks for the factory root again; for tests.
bool factory_wavetable_root_refreshing();

/// The content folder of the first usable factory wavetable package in the given roots.
std::optional<Path> find_factory_wavetable_pack(const std::vector<Path>& roots);

/// The content folder of the first usable factory wavetable package among the entries of a root.
std::optional<Path> factory_wavetable_pack_in(const std::vector<PackEntry>& entries);

/// The usable packages of one kind, one per id (the first found), ordered by lower-cased title.
std::vector<PackListing> list_packs_of_kind(const PackKind& kind);

/// True when `path` lies inside one of the package roots (a root itself counts).
bool is_in_package_folder(const Path& path);

}  // namespace qlr::packages
