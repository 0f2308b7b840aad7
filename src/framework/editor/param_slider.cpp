/*
 * Draws a parameter's bar and turns a press on it into a host gesture. Each frame param_slider
 * senses the bar, then begins, updates or ends the gesture in that order, so the press itself
 * already sets a value. A flag in ImGui's state storage, keyed by the widget id, carries the
 * gesture from frame to frame.
 */
#include "framework/editor/param_slider.hpp"

#include "common/numeric.hpp"

namespace qlr {

float param_slider_value_at(float x, float left, float width) {
  // Written as a negation so that a NaN width is caught along with zero and negative ones.
  if (!(width > 0)) return 0.0f;
  return safe_clamp((x - left) / width, 0.0f, 1.0f);
}

Response param_slider(GuiContext&, framework::Param& param, framework::ParamGestures& gestures, float width) {
  // The parameter's address keeps the ids of several sliders apart, as they share one label.
  ImGui::PushID(&param);
  Response r = allocate_response("param_slider", ImVec2(width, kParamSliderHeight));
  ImGui::PopID();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  // The gesture runs from the press to the release; a double click's second press belongs to the caller.
  const bool started = r.pressed && !io.MouseDoubleClicked[0];
  ImGuiStorage* storage = ImGui::GetStateStorage();
  bool* in_gesture = storage->GetBoolRef(r.id, false);
  if (started) {
    gestures.begin_set_parameter(param);
    *in_gesture = true;
  }
  if (*in_gesture && r.held) {
    const float v = param_slider_value_at(io.MousePos.x, r.rect.Min.x, r.rect.GetWidth());
    if (v != param.unmodulated_normalized()) {
      gestures.set_parameter_normalized(param, v);
      r.changed = true;
    }
  }
  // Tests the flag, so that an end is sent only after a begin.
  if (*in_gesture && !r.held) {
    gestures.end_set_parameter(param);
    *in_gesture = false;
  }
  if (r.hot()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect& b = r.rect;
  const float rounding = 3.0f;
  dl.AddRectFilled(b.Min, b.Max, ImGui::GetColorU32(r.hot() ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), rounding);
  const float fill = safe_clamp(param.unmodulated_normalized(), 0.0f, 1.0f) * b.GetWidth();
  if (fill > 0.5f) {
    dl.AddRectFilled(b.Min, ImVec2(b.Min.x + fill, b.Max.y),
                     ImGui::GetColorU32(r.held ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab), rounding);
  }
  return r;
}

}  // namespace qlr
