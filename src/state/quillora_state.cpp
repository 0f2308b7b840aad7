/*
 * Makes default and copied sound states, and finds a key's oscillator set in the override map,
 * falling back to the shared one.
 */
#include "state/quillora_state.hpp"

namespace qlr {

std::array<KeyTable, OSC_COUNT> key_tables_default() {
  const KeyTable table = key_table_default();
  return {table, table, table, table};
}

QuilloraState quillora_state_default() { return QuilloraState{}; }

QuilloraState quillora_state_clone(const QuilloraState& state) { return state; }

const OscSet* custom_key_lookup(const CustomKeys& keys, std::uint8_t key) noexcept {
  const auto it = keys.find(key);
  // Points into the map itself: inserting other keys keeps it valid, erasing this key does not.
  return it == keys.end() ? nullptr : &it->second;
}

OscSet* custom_key_lookup(CustomKeys& keys, std::uint8_t key) noexcept {
  const auto it = keys.find(key);
  return it == keys.end() ? nullptr : &it->second;
}

std::optional<OscSet> custom_keys_insert(CustomKeys& keys, std::uint8_t key, const OscSet& set) {
  // An existing set is left untouched here, so it can be copied out before the overwrite.
  auto [it, inserted] = keys.try_emplace(key, set);
  if (inserted) return std::nullopt;
  std::optional<OscSet> replaced{it->second};
  it->second = set;
  return replaced;
}

const OscSet& osc_set_for_key(const QuilloraState& state, std::uint8_t key) noexcept {
  const OscSet* set = custom_key_lookup(state.custom_keys, key);
  // Either branch refers into `state`, which must outlive the result.
  return set ? *set : state.quick;
}

}  // namespace qlr
