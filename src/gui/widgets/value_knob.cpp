/*
 * Draws one float parameter as a slider bar with a small value box beside it, which can be
 * dragged, scrolled or clicked to type. The box has two modes: while a draft text exists in the
 * GUI's temporary store it is a text field, otherwise it senses the pointer. Draft, drag
 * accumulator and cached text live in that store under keys made from the box's id, so they carry
 * over from frame to frame. Edits reach the parameter through the gestures object: a drag is one
 * long gesture, while a typed value, a wheel step or a reset is a gesture of its own.
 */
#include "gui/widgets/value_knob.hpp"

#include <cstring>
#include <string>

#include "common/numeric.hpp"
#include "framework/editor/param_slider.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {

constexpr float kBoxWidth = 58, kBoxHeight = 16, kBoxRounding = 3, kBoxText = 9;
constexpr float kRowReserve = 72;  // the box and the spacing around it
constexpr float kBarBoxGap = 8;
// At factor 1, 250 points of travel cover the whole range.
constexpr float kDragPerPoint = 0.004f;
constexpr std::string_view kBoxTip =
    "Drag or scroll to adjust (\u2318 fine, Shift fast) \u00b7 click to type";

// The shown text of a box, kept until the value changes so that a still frame formats nothing.
struct ShownText {
  float normalized = -1.0f;
  char text[40] = {};
};

// Formats again only when the modulated value differs from the cached one. The returned pointer
// leads into the temporary store's entry, so use it before that entry is replaced.
const char* shown_text(GuiContext& gui, const std::string& key, const framework::FloatParam& param) {
  const float v = param.modulated_normalized();
  const ShownText* cached = gui.temp_ptr<ShownText>(key);
  if (!cached || cached->normalized != v) {
    ShownText fresh;
    fresh.normalized = v;
    const std::string text = param.display_text();
    // Copies at most 39 bytes; the zero-filled array supplies the terminator when a longer text is
    // cut.
    std::strncpy(fresh.text, text.c_str(), sizeof fresh.text - 1);
    gui.insert_temp(key, fresh);
    cached = gui.temp_ptr<ShownText>(key);
  }
  return cached->text;
}

// Runs one frame of typing: the draft is copied into the buffer, edited, and stored back unless
// the entry ends. Removing the draft is what returns the box to pointer mode.
void text_entry(GuiContext& gui, const ImRect& box, ImGuiID box_id, framework::FloatParam& param,
                framework::ParamGestures& gestures) {
  const std::string draft_key = temp_key(box_id, "draft");
  const std::string select_key = temp_key(box_id, "select_all");
  char buffer[64] = {};
  if (const std::string* draft = gui.temp_ptr<std::string>(draft_key)) {
    std::strncpy(buffer, draft->c_str(), sizeof buffer - 1);
  }
  // The flag is set by the click and consumed here, so focus is requested once and not on every
  // frame.
  const bool focus_now = gui.temp_ptr<bool>(select_key) != nullptr;
  if (focus_now) gui.remove_temp(select_key);

  ImGui::SetCursorScreenPos(box.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
  push_font(gui, kProportional, kBoxText);
  ImGui::SetNextItemWidth(box.GetWidth());
  // Must use the same label as the InputText below, because the focus tests compare this id with
  // the active one.
  const ImGuiID edit_id = ImGui::GetID("##edit");
  if (focus_now) ImGui::SetKeyboardFocusHere();
  const bool entered =
      ImGui::InputText("##edit", buffer, sizeof buffer,
                       ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopFont();
  ImGui::PopStyleVar();

  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool active = g.ActiveId == edit_id;
  const bool was_active = g.ActiveIdPreviousFrame == edit_id;
  // Tested before the commit, since Escape also deactivates the field and would otherwise count as
  // lost focus and store the text.
  if (has_key_press(gui.input().key_events, Key::Escape)) {
    gui.remove_temp(draft_key);
    return;
  }
  // The frame that requests focus is excluded, because the field may not be active yet and the
  // entry would end at once.
  const bool lost_focus = !active && !focus_now && (was_active || !ImGui::IsItemActivated());
  if (entered || lost_focus) {
    std::string_view text(buffer);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Text the parameter cannot read leaves the value alone, yet the draft is still dropped.
    if (const auto v = param.text_to_normalized(text))
      gestures.set_in_one_gesture(param, safe_clamp(*v, 0.0f, 1.0f));
    gui.remove_temp(draft_key);
    return;
  }
  gui.insert_temp(draft_key, std::string(buffer));
}

}  // namespace

Modifiers held_modifiers() {
  const ImGuiIO& io = ImGui::GetIO();
  return Modifiers{.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .command = io.KeyCtrl};
}

// Command wins when both keys are held.
float drag_factor(const Modifiers& held) {
  if (held.command) return 0.05f;
  if (held.shift) return 5.0f;
  return 1.0f;
}

// 150 points give a bar of 78; from 184 up it stays at 112, and below 116 it stays at 44, so a
// narrow row can overflow.
float value_knob_bar_width(float available) { return safe_clamp(available - kRowReserve, 44.0f, 112.0f); }

// Right and up both raise the value: from 0.5, 10 points up give 0.54, or 0.7 at factor 5.
float value_box_drag(float acc, float factor, float dx, float dy) {
  return safe_clamp(acc + factor * kDragPerPoint * (dx - dy), 0.0f, 1.0f);
}

// Only the wheel's direction counts, not its distance: 0.5 goes to 0.52, or 0.502 when fine.
// Movements up to 0.2 are ignored.
float value_box_scroll(float current, float delta, bool fine) {
  if (!(std::fabs(delta) > 0.2f)) return current;
  const float step = (fine ? 0.002f : 0.02f) * (delta > 0 ? 1.0f : -1.0f);
  return safe_clamp(current + step, 0.0f, 1.0f);
}

// The response returned is the bar's in both modes, so edits made in the box do not show in it.
Response value_knob(GuiContext& gui, framework::FloatParam& param, framework::ParamGestures& gestures) {
  ImGui::PushID(&param);
  const float bar_width = value_knob_bar_width(ImGui::GetContentRegionAvail().x);
  const Response bar = param_slider(gui, param, gestures, bar_width);
  report_item(gui, "value_slider", bar.rect);
  if (bar.double_clicked) gestures.set_in_one_gesture(param, param.default_normalized());

  ImGui::SameLine(0, kBarBoxGap);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at(window->DC.CursorPos.x, bar.rect.GetCenter().y - kBoxHeight / 2);
  const ImRect box(at, ImVec2(at.x + kBoxWidth, at.y + kBoxHeight));
  // Reserves the box's place in the layout, as the box itself is drawn at a computed position
  // centred on the bar.
  ImGui::ItemSize(ImVec2(kBoxWidth, kBoxHeight));
  const ImGuiID box_id = ImGui::GetID("value_box");
  const std::string draft_key = temp_key(box_id, "draft");

  if (gui.temp_ptr<std::string>(draft_key)) {
    // The text field moves the layout cursor; the mark puts it back to where the reserved box left
    // it.
    const LayoutMark after;
    text_entry(gui, box, box_id, param, gestures);
    after.restore();
    ImGui::PopID();
    return bar;
  }

  const Response r = sense_rect(box_id, box);
  report_item(gui, "value_box", box);
  const bool hot = r.hot();
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(box.Min, box.Max, palette_colour(2).packed(), kBoxRounding);
  const Rgba8 outline = hot ? linear_multiply(palette_colour(4), 0.5f) : palette_colour(15);
  stroke_rect(dl, box, outline.packed(), kBoxRounding, 1.0f, StrokeKind::Inside);
  const char* text = shown_text(gui, temp_key(box_id, "shown"), param);
  dl.PushClipRect(ImVec2(box.Min.x + 1, box.Min.y + 1), ImVec2(box.Max.x - 1, box.Max.y - 1), true);
  draw_text_centred(gui, dl, kProportional, kBoxText, box.GetCenter(), palette_colour(hot ? 13 : 14), text);
  dl.PopClipRect();
  if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

  const std::string acc_key = temp_key(box_id, "acc");
  // The drag's gesture also ends with a frame that no longer draws the box.
  if (r.drag_started) {
    // The drag starts from the unmodulated value, so modulation is not written into the parameter.
    // It then adds up in its own accumulator instead of rereading the parameter each frame.
    hold_gesture(gui, box_id, param, gestures);
    gui.insert_temp(acc_key, param.unmodulated_normalized());
  }
  // gesture_held also marks the box as drawn in this frame, which keeps the gesture from being
  // ended.
  if (r.dragged && gesture_held(gui, box_id)) {
    const float acc = gui.get_temp<float>(acc_key).value_or(0.5f);
    const float v = value_box_drag(acc, drag_factor(held_modifiers()), r.drag_delta.x, r.drag_delta.y);
    gui.insert_temp(acc_key, v);
    gestures.set_parameter_normalized(param, v);
  }
  // Comes after the drag step, so a movement in the same frame still falls inside the gesture.
  if (r.drag_stopped) {
    release_gesture(gui, box_id);
    gui.remove_temp(acc_key);
  }
  const float wheel = ImGui::GetIO().MouseWheel;
  // Scrolling is ignored while the box is held, so it cannot start a second gesture within a drag.
  if (r.hovered && !r.held && std::fabs(wheel) > 0.2f) {
    gestures.set_in_one_gesture(
        param, value_box_scroll(param.unmodulated_normalized(), wheel, held_modifiers().command));
  }
  // The draft holds the unmodulated value, which may differ from the modulated one the box shows.
  // The text field appears on the next frame, as the draft was tested above.
  if (r.clicked) {
    gui.insert_temp(draft_key, param.normalized_to_text(param.unmodulated_normalized(), false));
    gui.insert_temp(temp_key(box_id, "select_all"), true);
  }
  hover_text(r, kBoxTip);
  ImGui::PopID();
  return bar;
}

}  // namespace qlr
