#pragma once
// What the editor's panels draw from in a painterless frame (painterless_gui.hpp): the parameters, a
// host that applies the gestures, the editor state, and an engine whose message ring the editor's
// sender feeds, as the plug-in object connects them.

#include <memory>

#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "gui/painterless_gui.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr::testing {

struct PainterlessPanels {
  GuiContext gui{nullptr, 1.0f};
  std::shared_ptr<SynthParams> params = params_default();
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  std::unique_ptr<core::EngineMessageSender> sender;
  framework::DirectParamGestures host;
  GuiState state;

  explicit PainterlessPanels(ImVec2 display = ImVec2(1180, 760)) {
    engine->message_ring = std::make_shared<engine::EngineMessageRing>(core::ENGINE_MESSAGE_CAPACITY);
    sender = std::make_unique<core::EngineMessageSender>(*engine);
    start_painterless_frames(gui, display);
  }
  /// Empties the engine's ring (nothing plays the messages).
  void drop_messages() {
    engine::EngineMessage m;
    while (engine->message_ring->try_pop(m)) m = {};
  }
};

}  // namespace qlr::testing
