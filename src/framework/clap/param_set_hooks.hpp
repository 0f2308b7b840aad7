#pragma once
// The parameter and state half of PluginHooks, served from a framework parameter set: the host's
// parameter list is the set's id table, host values are those of framework/params/host_params.hpp, and
// the state text is the set's saved-state text.

#include <string>
#include <vector>

#include "framework/clap/plugin_hooks.hpp"
#include "framework/clap/queued_gestures.hpp"
#include "framework/params/param_set.hpp"

namespace qlr::fw::clap {

/// CLAP's parameter flags for the framework's host flags.
uint32_t clap_param_flags(uint32_t framework_host_flags) noexcept;

class ParamSetHooks : public PluginHooks {
 public:
  /// `set` must outlive the hooks; `version` is written into saved states.
  ParamSetHooks(framework::ParamSet& set, std::string version);

  uint32_t param_count() const override;
  bool param_info(uint32_t index, HostParamInfo& out) const override;
  bool param_value(uint32_t id, double& host_value) const override;
  bool param_value_to_text(uint32_t id, double host_value, std::string& out) const override;
  bool param_text_to_value(uint32_t id, std::string_view text, double& host_value) const override;
  void param_set_from_host(uint32_t id, double host_value) noexcept override;
  void param_modulate_from_host(uint32_t id, double host_amount) noexcept override;

  bool pop_editor_param_change(HostParamChange& out) noexcept override { return gestures_.pop(out); }
  framework::ParamGestures* editor_gestures() override { return &gestures_; }
  bool editor_changes_pending() const noexcept override { return gestures_.pending(); }
  void end_editor_gestures() override { gestures_.end_open_gestures(); }
  void set_state_dirty_sink(std::function<void()> sink) override {
    gestures_.set_state_dirty_sink(std::move(sink));
  }

  bool save_state(framework::ByteSink& sink) override;
  bool load_state(framework::ByteSource& source) override;

 protected:
  framework::ParamSet& set() { return set_; }
  /// The set's id table, in host order, as it was taken when the hooks were made.
  const std::vector<framework::ParamIdEntry>& param_table() const { return table_; }

 private:
  /// [thread-safe] The parameter under a host id, found by binary search; null for an unknown id.
  framework::Param* find(uint32_t id) const noexcept;

  framework::ParamSet& set_;
  std::string version_;
  std::vector<framework::ParamIdEntry> table_;             // host order
  std::vector<std::pair<uint32_t, framework::Param*>> by_id_;  // sorted by host id
  QueuedParamGestures gestures_;
};

}  // namespace qlr::fw::clap
