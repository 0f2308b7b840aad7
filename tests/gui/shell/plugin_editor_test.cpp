// The editor over a real plug-in object: it shares the object's window state, its frames free what
// the audio thread handed back, and only the standalone's editor links the live MIDI input.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/engine_messages.hpp"
#include "core/live_midi_input.hpp"
#include "core/standalone_mode.hpp"
#include "core/synth_plugin.hpp"
#include "engine/wavetable.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/state/gui_state.hpp"
#include "params/value_texts.hpp"
#include "platform/x11/x_display.hpp"
#include "state/quillora_state.hpp"

namespace qlr {
namespace {

TEST(PluginEditor, EveryFrameFreesTheSoundsAndBanksTheEngineHandedBack) {
  QLR_REQUIRE_X_DISPLAY();
  std::unique_ptr<core::SynthPlugin> plugin = core::plugin_default();
  // Declared after the plug-in, so the editor is destroyed before the object it works on.
  std::unique_ptr<Editor> editor = plugin_editor(*plugin);
  EXPECT_EQ(editor->editor_state(), plugin->params().editor_state) << "the size is kept with the parameter set";

  engine::SynthEngine& engine = plugin->engine();
  framework::DirectParamGestures host;
  ASSERT_TRUE(editor->open(0, host).ok());
  // The second round shows that the return queues fill and empty again after a frame has cleared
  // them once.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The editor loads a few sounds and wavetables; one block start on the audio side applies them
    // all and hands back every sound it applied and every bank it replaced.
    for (int i = 0; i < 4; ++i) {
      // Each message owns its state or bank through a unique_ptr. The four banks all go to the
      // same index, 4, so each later one replaces the one before it.
      auto state = std::make_unique<QuilloraState>(quillora_state_default());
      ASSERT_TRUE(core::push_engine_message(*plugin->message_sender(), engine::msg::ReloadFullState{std::move(state)}));
      ASSERT_TRUE(core::push_engine_message(*plugin->message_sender(),
                                            engine::msg::SetOscWavetable{4, std::make_unique<engine::WavetableBank>()}));
    }
    // Stands in for the start of an audio block and runs on the test's own thread, so the queues
    // cannot change between the checks below.
    core::drain_engine_messages(engine);
    // Both queues must hold something before the pass, or finding them empty after it would prove
    // nothing.
    ASSERT_FALSE(engine.state_returns->empty());
    ASSERT_FALSE(engine.bank_returns->empty());

    editor->window()->run_pass();
    EXPECT_TRUE(engine.state_returns->empty());
    EXPECT_TRUE(engine.bank_returns->empty());
  }
  // Neither overflow may have counted a loss in the two rounds: an empty queue alone would not
  // show that everything handed back went through it.
  EXPECT_EQ(engine.state_overflow.lost(), 0u);
  EXPECT_EQ(engine.bank_overflow.lost(), 0u);
}

// A MIDI layer without ports.
class NoPorts final : public core::MidiBackend {
 public:
  // An empty list is a successful answer, not an error.
  Result<std::vector<std::string>> list_midi_input_ports() override { return std::vector<std::string>{}; }
  core::MidiOpenResult open_midi_port(const std::string&, std::unique_ptr<core::LiveMidiCallback>) override {
    return core::MidiPortNotFound{};
  }
};

TEST(PluginEditor, OnlyTheStandaloneEditorLinksTheLiveMidiInput) {
  QLR_REQUIRE_X_DISPLAY();
  for (const bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "plug-in");
    // The setup has to be in place, and the mode set, before plugin_default() runs, since the
    // plug-in is expected to have its live input as soon as it is made.
    if (standalone) core::set_live_midi_setup({[] { return std::make_unique<NoPorts>(); }, {}});
    core::set_standalone_mode(standalone);
    std::unique_ptr<core::SynthPlugin> plugin = core::plugin_default();
    ASSERT_EQ(plugin->live_midi_input() != nullptr, standalone);

    std::shared_ptr<core::SharedLiveMidiInput> linked;
    ShellPanels panels;
    // Takes the place of the top bar to look inside the editor: when a pass draws the panel, it
    // copies the link from the state. The variable it writes to is declared before the editor and
    // so outlives it.
    panels.top_bar = [&](GuiContext&, GuiState& state, const PanelContext&, ImRect) { linked = state.live_midi; };
    std::unique_ptr<Editor> editor = plugin_editor(*plugin, panels);
    framework::DirectParamGestures host;
    ASSERT_TRUE(editor->open(0, host).ok());
    editor->window()->run_pass();
    if (standalone) {
      // Both pointers must name the same object, so the editor shares the plug-in's input and does
      // not make one of its own.
      EXPECT_EQ(linked, plugin->live_midi_input());
    } else {
      EXPECT_FALSE(linked);
    }
  }
  // Mode and setup are global, so both are reset for the tests that follow.
  core::set_standalone_mode(false);
  core::set_live_midi_setup({});
}

TEST(PluginEditor, TheHostsFrequencyTextFollowsTheEditorsFreqDecimals) {
  QLR_REQUIRE_X_DISPLAY();
  std::unique_ptr<core::SynthPlugin> plugin = core::plugin_default();
  const std::vector<framework::ParamIdEntry> table = plugin->params().set->parameter_id_table();
  const auto entry =
      std::find_if(table.begin(), table.end(), [](const auto& e) { return e.id == "osc-freq_3"; });
  ASSERT_NE(entry, table.end());
  framework::Param& freq = entry->param.param();
  // Neither 3 nor 1 equals the 2 restored at the end, so a preference that was not applied would
  // show in the text.
  for (const std::uint8_t decimals : {std::uint8_t{3}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(decimals));
    files::Prefs prefs;
    prefs.first_run_done = prefs.update_notice_shown = true;
    prefs.update_check = false;
    prefs.freq_decimals = decimals;
    // The state is built from these preferences directly, and only the decimals differ between the
    // rounds.
    std::unique_ptr<Editor> editor = plugin_editor(*plugin, {}, gui_state_from(process_env, prefs));
    framework::DirectParamGestures host;
    ASSERT_TRUE(editor->open(0, host).ok());
    editor->window()->run_pass();
    // What the host's parameter list shows for the default 432 Hz.
    EXPECT_EQ(freq.normalized_to_text(freq.unmodulated_normalized(), true),
              decimals == 3 ? "432.000 Hz" : "432.0 Hz");
    // Closed before the next round opens another editor on the same plug-in.
    editor->close();
  }
  // The number of decimals is a global shared by all editors, so it would otherwise stay at 1 for
  // later tests.
  freq_display_decimals = 2;
}

}  // namespace
}  // namespace qlr
