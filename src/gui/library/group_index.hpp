#pragma once
// The groups of one library listing, ready for every frame of the browser. Built once when the listing
// is read (O(n log n) in its entries): the "· ALL ·" group with every path once, sorted by lower-cased
// name, in front; the featured collections before the other groups (stable); every entry's lower-cased
// name kept for the search. A frame then only asks for the groups of its search text and the entries of
// its selected group; both are worked out again only when the text or the selection changed, so an
// unchanged frame costs nothing in the size of the library. [main-thread]

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/presets/library_listing.hpp"

namespace qlr {

/// One preset file as the browser lists it.
using LibraryEntry = files::PresetListEntry;

/// One group of the browser's column.
struct LibraryGroup {
  std::string label;
  std::vector<LibraryEntry> entries;
  bool operator==(const LibraryGroup&) const = default;
};

class LibraryGroupIndex {
 public:
  /// The groups of a tab in listing order (folder_groups or category_groups).
  explicit LibraryGroupIndex(std::vector<LibraryGroup> groups);
  /// A copy keeps the groups and works its views out afresh (they point into the groups they came from).
  LibraryGroupIndex(const LibraryGroupIndex& other) : ordered_(other.ordered_) {}
  LibraryGroupIndex& operator=(const LibraryGroupIndex& other) {
    if (this != &other) *this = LibraryGroupIndex(other);
    return *this;
  }
  LibraryGroupIndex(LibraryGroupIndex&& other) noexcept : ordered_(std::move(other.ordered_)) {}
  LibraryGroupIndex& operator=(LibraryGroupIndex&& other) noexcept {
    ordered_ = std::move(other.ordered_);
    have_groups_ = have_entries_ = false;
    return *this;
  }

  /// The groups shown for a lower-cased search text: "· ALL ·" first (always), then every group with
  /// an entry whose lower-cased name contains the text, featured groups first. Entries are not removed
  /// from a kept group, so counts stay full. Valid until the next call with another text.
  const std::vector<const LibraryGroup*>& groups(std::string_view lower_query);

  /// The entries of the first group labelled `label` whose lower-cased name contains the text, in group
  /// order; none for an unknown label. Valid until the next call with another label or text.
  const std::vector<LibraryEntry>& entries(std::string_view label, std::string_view lower_query);

 private:
  struct Group {
    LibraryGroup group;
    std::vector<std::string> lower_names;
    bool matches(std::string_view lower_query) const;
  };
  std::vector<Group> ordered_;

  bool have_groups_ = false;
  std::string groups_query_;
  std::vector<const LibraryGroup*> shown_;

  bool have_entries_ = false;
  std::string entries_label_, entries_query_;
  const std::vector<LibraryEntry>* entries_ = nullptr;
  std::vector<LibraryEntry> filtered_;
};

}  // namespace qlr
