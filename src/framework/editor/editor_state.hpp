#pragma once
// The editor keeps its window in a framework::EditorWindowState and changes parameters through
// framework::ParamGestures. The two names below are what the standalone program still hands the
// editor: a window state of its own at the default size, and a setter that speaks host ids. An editor
// opened with such a setter writes its changes straight to the parameters, as the standalone's setter
// does, since no host sits in between.

#include <cstdint>

#include "framework/params/editor_window_state.hpp"

namespace qlr {

/// A window state at the editor's default size, for a program that does not share the parameter set's.
struct EditorState : framework::EditorWindowState {
  EditorState() noexcept : EditorWindowState(framework::WindowSize{1180, 760}) {}
};

/// Parameter changes by host id: one complete gesture of begin, value, end. [main-thread]
class ParamSetter {
 public:
  virtual ~ParamSetter() = default;
  virtual void begin_set_parameter(uint32_t param_id) = 0;
  virtual void set_parameter_normalized(uint32_t param_id, double normalized) = 0;
  virtual void end_set_parameter(uint32_t param_id) = 0;
};

}  // namespace qlr
