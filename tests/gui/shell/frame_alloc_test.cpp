// An idle editor frame allocates nothing once warm: the steps from freeing the engine's returns to
// the file shortcuts, and the shared engine block exchange, run under an allocation trap.

#include <gtest/gtest.h>

#include "core/synth_plugin.hpp"
#include "engine/alloc_trap.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/engine_sync.hpp"
#include "gui/shell/frame_steps.hpp"
#include "params/synth_params.hpp"

namespace qlr {
namespace {

TEST(FrameAllocations, AnIdleFrameAllocatesNothingAfterWarmUp) {
  std::unique_ptr<core::SynthPlugin> plugin = core::plugin_default();
  EditorHandles h;
  h.params = std::dynamic_pointer_cast<SynthParams>(plugin->params().set);
  h.engine_shared = plugin->engine_shared();
  h.messages = plugin->message_sender();
  const SynthParams* p = h.params.get();
  h.fixed_mode = [p] { return p->fixed_mode.value(); };
  h.meta_mode = [p] { return p->meta_mode.value(); };

  GuiContext gui(nullptr, 1.0f);
  gui.make_current();
  files::Prefs prefs;
  prefs.first_run_done = prefs.update_notice_shown = true;
  GuiState state = gui_state_from([](std::string_view) { return std::nullopt; }, prefs);
  state.qwerty_play = true;
  framework::DirectParamGestures host;
  auto frame = [&] {
    const FrameSwitches switches = frame_switches(h);
    FrameArgs f{gui, host, state, h, switches.fixed_mode, false, false};
    editor_sync_steps(host, state, h, switches,
                      {.after_returns = [&] { dropped_files_step(f); },
                       .after_host_settings = [&] { loader_handover_steps(f); }});
    input_and_window_steps(f);
    exchange_engine_shared(*h.engine_shared, state, switches.meta_editing);
    // The engine side takes what the frame sent.
    engine::EngineMessage m;
    while (plugin->engine().message_ring->try_pop(m)) {
    }
  };
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_EQ(state.undo_entries.size(), 1u);
  {
    engine::testing::AllocTrap trap;  // the trap sees this program's allocations
    const std::string text(100, 'x');
    ASSERT_GE(trap.counts().allocations, 1u) << text;
  }
  engine::testing::TrapCounts counts;
  {
    engine::testing::AllocTrap trap;
    for (int i = 0; i < 20; ++i) frame();
    counts = trap.counts();
  }
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
}

}  // namespace
}  // namespace qlr
