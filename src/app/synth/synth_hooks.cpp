#include "app/synth/synth_hooks.hpp"

#include <stdexcept>

#include "app/synth/identity.hpp"
#include "common/denormals.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "state/quillora_state.hpp"

namespace qlr::app {

namespace {

core::PluginParams plugin_params(const std::shared_ptr<SynthParams>& set) {
  core::PluginParams p;
  p.set = set;
  p.editor_state = set->editor_state;
  // The plug-in object keeps the set alive for as long as it may call this.
  p.copy_engine_state = [raw = set.get()] { return quillora_state_clone(*raw->engine_state.read()); };
  return p;
}

}  // namespace

SynthHooks::SynthHooks(std::shared_ptr<SynthParams> params) : ParamSetHooks(*params, VERSION), params_(params) {
  auto plugin = core::SynthPlugin::create(plugin_params(params_));
  if (!plugin) throw std::runtime_error(plugin.error());
  plugin_ = std::move(plugin).value();
  plugin_->set_overload_action(engine::shed_release_tails);
}

uint32_t SynthHooks::activate(double sample_rate, uint32_t, uint32_t, bool offline) {
  const float rate = static_cast<float>(sample_rate);
  params_->reset_smoothers(rate);
  core::InitContext context;
  plugin_->plugin_initialize(core::AudioLayout{false}, core::BufferConfig{rate, !offline}, context);
  return context.latency_samples;
}

void SynthHooks::reset() noexcept {
  ScopedFlushToZero ftz;
  plugin_->plugin_reset();
}

void SynthHooks::process(const fw::SubBlock& block) noexcept {
  float* const channels[2] = {block.outputs[0], block.outputs[1]};
  core::ProcessBuffer buffer{std::span<float* const>(channels, 2), block.frames};
  core::ProcessContext context{block.events, block.transport};
  plugin_->plugin_process(buffer, context);
}

bool SynthHooks::load_state(framework::ByteSource& source) {
  if (!ParamSetHooks::load_state(source)) return false;
  params_->state_generation.fetch_add(1);
  return true;
}

ShellPanels editor_panels() {
  CodexPages pages;
  pages[4] = tabulae_tab;
  ShellPanels panels = chrome_shell_panels(std::move(pages));
  panels.tuning_room = tuning_room_body;
  return panels;
}

std::unique_ptr<Editor> SynthHooks::make_editor() { return plugin_editor(*plugin_, editor_panels()); }

}  // namespace qlr::app
