#pragma once
// Reading the members of one JSON object the strict way the data files of this program need: each
// known key at most once, unknown keys skipped with whatever value they hold.

#include <bitset>
#include <cstddef>
#include <string>

#include "json/errors.hpp"
#include "json/text_reader.hpp"

namespace qlr::files {

/// Reads the object at the reader's position. `slot_of(key)` maps a key to its slot, or to a number
/// of `slot_count` or more for keys that are skipped; `read_slot(slot)` reads a known key's value.
/// A known key given twice fails with the duplicate-field error. Returns false with the reader's
/// error set on failure.
template <typename SlotOf, typename ReadSlot>
bool read_strict_object(json::TextReader& r, std::size_t slot_count, SlotOf slot_of, ReadSlot read_slot) {
  constexpr std::size_t kMaxSlots = 64;
  if (!r.begin_object()) return false;
  std::bitset<kMaxSlots> seen;
  std::string key;
  for (std::size_t index = 0;; ++index) {
    bool more = false;
    if (!r.next_key(index, key, more)) return false;
    if (!more) return true;
    const std::size_t slot = slot_of(key);
    if (slot >= slot_count || slot >= kMaxSlots) {
      if (!r.skip_value()) return false;
      continue;
    }
    if (seen[slot]) return r.fail(json::duplicate_field(key));
    seen[slot] = true;
    if (!read_slot(slot)) return false;
  }
}

}  // namespace qlr::files
