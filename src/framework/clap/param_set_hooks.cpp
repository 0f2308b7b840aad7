/*
 * Serves the CLAP wrapper's parameter and state calls from one ParamSet. The constructor takes the
 * set's id table once and derives two lookups from it: a list sorted by host id for calls that
 * carry an id, and the address-to-id pairs the editor's gestures need. Calls by index read the
 * table directly, while calls by id go through find. An unknown id yields false or, for the void
 * setters, leaves everything as it was.
 */
#include "framework/clap/param_set_hooks.hpp"

#include <algorithm>

#include "framework/clap/abi.hpp"
#include "framework/params/host_params.hpp"
#include "framework/params/saved_state.hpp"

namespace qlr::fw::clap {

using framework::HostParamFlags;

// Tests each bit on its own, so flags combine: Stepped with Automatable gives
// CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE. A host flag without a line here is dropped.
uint32_t clap_param_flags(uint32_t host_flags) noexcept {
  const auto f = static_cast<HostParamFlags>(host_flags);
  uint32_t out = 0;
  if (framework::has_flag(f, HostParamFlags::Stepped)) out |= CLAP_PARAM_IS_STEPPED;
  if (framework::has_flag(f, HostParamFlags::Hidden)) out |= CLAP_PARAM_IS_HIDDEN;
  if (framework::has_flag(f, HostParamFlags::ReadOnly)) out |= CLAP_PARAM_IS_READONLY;
  if (framework::has_flag(f, HostParamFlags::Bypass)) out |= CLAP_PARAM_IS_BYPASS;
  if (framework::has_flag(f, HostParamFlags::Automatable)) out |= CLAP_PARAM_IS_AUTOMATABLE;
  if (framework::has_flag(f, HostParamFlags::Modulatable)) out |= CLAP_PARAM_IS_MODULATABLE;
  return out;
}

namespace {

std::vector<std::pair<const framework::Param*, uint32_t>> gesture_ids(const std::vector<framework::ParamIdEntry>& table) {
  std::vector<std::pair<const framework::Param*, uint32_t>> ids;
  ids.reserve(table.size());
  for (const auto& entry : table) ids.emplace_back(&entry.param.param(), framework::host_param_id(entry.id));
  return ids;
}

}  // namespace

// gestures_ is built from table_, which works because the class declares table_ first; members
// initialise in declaration order, not in the order written here.
ParamSetHooks::ParamSetHooks(framework::ParamSet& set, std::string version)
    : set_(set), version_(std::move(version)), table_(set.parameter_id_table()), gestures_(gesture_ids(table_)) {
  by_id_.reserve(table_.size());
  for (const auto& entry : table_) by_id_.emplace_back(framework::host_param_id(entry.id), &entry.param.param());
  // find's binary search relies on this order, and nothing changes by_id_ afterwards.
  std::sort(by_id_.begin(), by_id_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

framework::Param* ParamSetHooks::find(uint32_t id) const noexcept {
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [](const auto& entry, uint32_t key) { return entry.first < key; });
  // lower_bound stops at the first id not below the key: with ids 3 and 9, a search for 5 lands on
  // 9, and the equality test turns that into null.
  return it != by_id_.end() && it->first == id ? it->second : nullptr;
}

uint32_t ParamSetHooks::param_count() const { return static_cast<uint32_t>(table_.size()); }

bool ParamSetHooks::param_info(uint32_t index, HostParamInfo& out) const {
  if (index >= table_.size()) return false;
  const framework::HostParamInfo info = framework::host_param_info(table_[index]);
  out.id = info.id;
  out.flags = clap_param_flags(static_cast<uint32_t>(info.flags));
  out.name = info.name;
  out.module = info.module;
  out.min_value = info.min_value;
  out.max_value = info.max_value;
  out.default_value = info.default_value;
  return true;
}

bool ParamSetHooks::param_value(uint32_t id, double& host_value) const {
  const framework::Param* p = find(id);
  if (!p) return false;
  host_value = framework::host_value(*p);
  return true;
}

bool ParamSetHooks::param_value_to_text(uint32_t id, double host_value, std::string& out) const {
  const framework::Param* p = find(id);
  // Only NaN differs from itself, so this refuses a NaN before it is formatted.
  if (!p || host_value != host_value) return false;
  out = framework::host_value_to_text(*p, host_value);
  return true;
}

bool ParamSetHooks::param_text_to_value(uint32_t id, std::string_view text, double& host_value) const {
  const framework::Param* p = find(id);
  if (!p) return false;
  // The result is checked before host_value is written, so text that does not parse leaves the
  // caller's value untouched.
  auto v = framework::host_text_to_value(*p, text);
  if (!v) return false;
  host_value = *v;
  return true;
}

void ParamSetHooks::param_set_from_host(uint32_t id, double host_value) noexcept {
  // NaN fails the self-comparison and is dropped here, so the parameter keeps its value.
  if (framework::Param* p = find(id); p && host_value == host_value) framework::set_host_value(*p, host_value);
}

void ParamSetHooks::param_modulate_from_host(uint32_t id, double amount) noexcept {
  if (framework::Param* p = find(id); p && amount == amount) framework::set_host_modulation(*p, amount);
}

bool ParamSetHooks::save_state(framework::ByteSink& sink) {
  return framework::write_saved_state(set_, version_, sink).ok();
}

bool ParamSetHooks::load_state(framework::ByteSource& source) { return framework::read_saved_state(set_, source).ok(); }

}  // namespace qlr::fw::clap
