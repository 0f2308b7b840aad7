/*
 * Puts a receiver that ignores every gesture in place of a null pointer, so callers need no null
 * test.
 */
#include "gui/state/panel_context.hpp"

namespace qlr {

framework::ParamGestures& gestures_or_none(framework::ParamGestures* gestures) {
  class NoGestures final : public framework::ParamGestures {
   public:
    void begin_set_parameter(framework::Param&) override {}
    void set_parameter_normalized(framework::Param&, float) override {}
    void end_set_parameter(framework::Param&) override {}
  };
  // Shared by all callers, which is harmless as it holds no state.
  static NoGestures none;
  return gestures ? *gestures : none;
}

}  // namespace qlr
