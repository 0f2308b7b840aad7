/*
 * Turns one listing's groups into a fixed, ordered set and answers the browser's per-frame
 * questions from it. The constructor puts the group of all paths at index 0, the featured groups
 * next and the others last, and stores a lower-cased name beside each entry. groups() and
 * entries() each remember their last arguments and result, and search again only when an argument
 * differs. Both hand out pointers or references into this object, so ordered_ has to stay
 * unchanged after construction for them to hold.
 */
#include "gui/library/group_index.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "common/lower_case.hpp"
#include "gui/library/library_rules.hpp"

namespace qlr {

namespace {

// "· ALL ·": every path once (its first occurrence in listing order), sorted by lower-cased name,
// equal names in that order.
LibraryGroup all_group(const std::vector<LibraryGroup>& groups) {
  std::vector<const LibraryEntry*> listed;
  for (const LibraryGroup& g : groups) {
    for (const LibraryEntry& e : g.entries) listed.push_back(&e);
  }
  // Equal paths (component by component) side by side, the first listed first.
  std::vector<std::size_t> by_path(listed.size());
  std::iota(by_path.begin(), by_path.end(), std::size_t{0});
  std::stable_sort(by_path.begin(), by_path.end(), [&](std::size_t a, std::size_t b) {
    return listed[a]->path.compare(listed[b]->path) < 0;
  });
  // Paths b, a, b give by_path 1, 0, 2 and so first = true, true, false: the later b is dropped.
  std::vector<bool> first(listed.size(), false);
  for (std::size_t i = 0; i < by_path.size(); ++i) {
    first[by_path[i]] = i == 0 || listed[by_path[i - 1]]->path.compare(listed[by_path[i]]->path) != 0;
  }
  std::vector<std::pair<std::string, const LibraryEntry*>> keyed;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (first[i]) keyed.emplace_back(to_lower(listed[i]->name), listed[i]);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  LibraryGroup all{std::string(kAllGroupLabel), {}};
  all.entries.reserve(keyed.size());
  for (const auto& k : keyed) all.entries.push_back(*k.second);
  return all;
}

}  // namespace

// An empty query is found in any name, yet a group without entries still fails, so groups() tests
// for the empty query itself.
bool LibraryGroupIndex::Group::matches(std::string_view lower_query) const {
  return std::any_of(lower_names.begin(), lower_names.end(),
                     [&](const std::string& name) { return name.find(lower_query) != std::string::npos; });
}

LibraryGroupIndex::LibraryGroupIndex(std::vector<LibraryGroup> groups) {
  LibraryGroup all = all_group(groups);
  // Runs after all_group, which has to see the listing order to pick the first occurrence of a
  // path.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const LibraryGroup& g) { return is_featured_collection(g.label); });
  ordered_.reserve(groups.size() + 1);
  ordered_.push_back({std::move(all), {}});
  for (LibraryGroup& g : groups) ordered_.push_back({std::move(g), {}});
  for (Group& g : ordered_) {
    g.lower_names.reserve(g.group.entries.size());
    for (const LibraryEntry& e : g.group.entries) g.lower_names.push_back(to_lower(e.name));
  }
}

const std::vector<const LibraryGroup*>& LibraryGroupIndex::groups(std::string_view lower_query) {
  // The flag tells a first call with an empty query from a remembered empty query.
  if (have_groups_ && groups_query_ == lower_query) return shown_;
  have_groups_ = true;
  groups_query_ = std::string(lower_query);
  shown_.clear();
  for (std::size_t i = 0; i < ordered_.size(); ++i) {
    // "· ALL ·" stays whatever the search finds.
    if (i == 0 || lower_query.empty() || ordered_[i].matches(lower_query))
      shown_.push_back(&ordered_[i].group);
  }
  return shown_;
}

const std::vector<LibraryEntry>& LibraryGroupIndex::entries(std::string_view label,
                                                            std::string_view lower_query) {
  if (have_entries_ && entries_label_ == label && entries_query_ == lower_query) return *entries_;
  have_entries_ = true;
  entries_label_ = std::string(label);
  entries_query_ = std::string(lower_query);
  filtered_.clear();
  // Until a group is found the result is the cleared filtered_, so an unknown label gives an empty
  // list.
  entries_ = &filtered_;
  const auto it =
      std::find_if(ordered_.begin(), ordered_.end(), [&](const Group& g) { return g.group.label == label; });
  if (it == ordered_.end()) return *entries_;
  if (lower_query.empty()) {
    // Without a query the group's own vector is returned, with no entry copied.
    entries_ = &it->group.entries;
    return *entries_;
  }
  for (std::size_t i = 0; i < it->group.entries.size(); ++i) {
    if (it->lower_names[i].find(lower_query) != std::string::npos) filtered_.push_back(it->group.entries[i]);
  }
  return *entries_;
}

}  // namespace qlr
