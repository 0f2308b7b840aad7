#pragma once
// What every panel is handed each frame, besides the editor's state: the objects through which it
// reads and changes the sound, and the frame's two switches.

#include <atomic>
#include <memory>

#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr::engine {
struct EngineShared;
}
namespace qlr::core {
class EngineMessageSender;
}
namespace qlr::visual {
struct SharedRendererSlot;
}

namespace qlr {

class SynthParams;

/// What every panel is handed each frame: the objects through which it reads and changes the sound,
/// and the frame's two switches. Pointers are null where a deliverable or a test has no such object;
/// all of them outlive the frame.
struct PanelContext {
  SynthParams* params = nullptr;
  /// A share of the same set, for work that outlives the frame (a preset load started by the die).
  std::shared_ptr<SynthParams> params_share;
  /// The host's parameter-setting context: every host parameter edit is one full gesture here.
  framework::ParamGestures* gestures = nullptr;
  engine::EngineShared* engine_shared = nullptr;
  /// The producer side of the engine's message ring.
  core::EngineMessageSender* messages = nullptr;
  /// The output level meters and the main-input flag of the plug-in object.
  const std::atomic<float>* peak_left = nullptr;
  const std::atomic<float>* peak_right = nullptr;
  const std::atomic<float>* peak_max = nullptr;
  const std::atomic<bool>* input_present = nullptr;
  /// The "fixed-mode" parameter is on.
  bool fixed_mode = false;
  /// "meta-mode" is on and "fixed-mode" off: an edit changes the selected key's override.
  bool meta_editing = false;
  /// The plug-in object's GPU renderer slot, which the canvas locks for its frame.
  std::shared_ptr<visual::SharedRendererSlot> renderer_slot = nullptr;
};

/// The context's host setter; a view without one still shows its knobs and combos, and what is edited
/// there goes nowhere.
framework::ParamGestures& gestures_or_none(framework::ParamGestures* gestures);

}  // namespace qlr
