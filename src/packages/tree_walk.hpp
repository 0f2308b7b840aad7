#pragma once
// A bounded walk over a folder tree that comes from outside: a package, or a folder the user fills.
//
// Every walk over such a tree goes through this one set of rules: it lists at most a given number of
// entries in all, it goes at most a given number of folder levels down, a folder link that leads back
// into a folder on the walk's own path is refused (so a link to "." or to a parent never makes the
// walk run for ever), and when the walk is confined to a folder, no link may lead out of it. A walk may
// also enter each folder only once, however many links lead to it. What a refused entry means is the
// caller's choice: a digest or a containment check fails as a whole, a listing passes the entry over.
// [thread-safe] (one walk per thread)

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "packages/confined_fs.hpp"

namespace qlr::packages {

struct WalkLimits {
  std::size_t max_entries = 0;  // entries listed over the whole walk
  int max_depth = 0;            // folder levels below the top folder that may be entered
  // Enter a folder the walk already entered (or started in) again when another link leads to it: a
  // digest covers every path that names a file; a listing for people shows each folder once.
  bool reenter_folders = true;
};

/// Limits of the walks over a whole package (its digest, its containment check).
inline constexpr WalkLimits kPackageWalkLimits{200000, 64};

/// Why a walk stopped or refused an entry.
enum class WalkFault : std::uint8_t {
  Clean,
  Unlistable,
  LeadsOut,
  LoopsBack,
  TooManyEntries,
  TooDeep,
  EnteredBefore,  // only for a walk that enters each folder once
};

/// A short English text for a fault, as a package's refusal reason.
std::string_view walk_fault_text(WalkFault fault);

/// One listed entry.
struct WalkEntry {
  std::filesystem::path path;      // the folder as listed joined with the entry's name
  std::filesystem::path resolved;  // the entry with its link followed (the path itself for no link)
  std::string name;                // the entry's name as UTF-8 (ill-formed bytes become U+FFFD)
  EntryKind kind = EntryKind::Missing;
};

class TreeWalk {
 public:
  /// A walk that starts in `top`. With `confinement` (a canonical folder), a link that leads out of it
  /// lists as `EntryKind::Outside`, and a top folder outside it cannot be listed.
  TreeWalk(const std::filesystem::path& top, std::optional<std::filesystem::path> confinement,
           WalkLimits limits);

  /// Lists the folder the walk stands in (the top, or the folder last entered): every entry counts
  /// against the budget. False, with the fault set, when it cannot be listed or the budget runs out.
  bool list(std::vector<WalkEntry>& out);

  /// Goes down into a folder entry of the last listing. False, with the fault set, when it leads back
  /// into a folder on the walk's path (the folders entered, the top and every folder above the top),
  /// lies deeper than the limit, or, for a walk that enters each folder once, was entered before.
  bool enter(const WalkEntry& folder);

  /// Goes back up to the folder that was entered before.
  void leave();

  /// Levels below the top of the folder the walk stands in.
  int depth() const { return static_cast<int>(chain_.size()) - 1; }

  /// The last fault met (Clean while nothing was refused).
  WalkFault fault() const { return fault_; }

  /// The listed path of the folder the walk stands in.
  const std::filesystem::path& folder() const { return listed_.back(); }

 private:
  std::optional<std::filesystem::path> confinement_;
  WalkLimits limits_;
  std::size_t listed_entries_ = 0;
  std::vector<std::filesystem::path> ancestors_;  // canonical folders above the top
  std::vector<std::filesystem::path> chain_;      // canonical folders from the top to the current one
  std::vector<std::filesystem::path> listed_;     // the same folders as listed
  std::set<std::filesystem::path> entered_;       // canonical folders entered, when each is entered once
  WalkFault fault_ = WalkFault::Clean;
};

/// Why a package cannot be used, from the shape of its tree: its "content" folder is a link or holds
/// a link that leads out of the package folder (whose canonical path is the root), a folder link leads
/// back into a folder on its own path, or the tree is too big or too deep to walk. Nothing when the
/// tree keeps to the rules, or when there is no "content" folder.
std::optional<std::string> pack_containment_problem(const std::filesystem::path& package_folder);

}  // namespace qlr::packages
