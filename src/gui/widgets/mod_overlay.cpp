/*
 * Shows the routes that modulate a control, as rings around a knob or bars above a track, and lets
 * the user edit them in place. modulation_overlay is called with the response of a control already
 * added in this frame. It collects the control's routes, runs the ⌥ interaction, collects them
 * again and paints, then deals with drops, the tooltip and the context menu. IDs are derived from
 * the control's own ID, and the press mark and picked route survive between frames in the
 * context's temporary storage.
 */
#include "gui/widgets/mod_overlay.hpp"

#include <array>
#include <cmath>
#include <string>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_connections.hpp"
#include "gui/widgets/mod_drag.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/text.hpp"
#include "state/mod_names.hpp"

namespace qlr {

namespace {

// An arc of 16 segments needs 17 points, hence the + 1 in the arrays that hold one.
constexpr int kArcSegments = 16;

ImVec2 vec(ArcPoint p) { return ImVec2(p.x, p.y); }

/// The overlay's own ⌥ interaction over the control: which route is picked and its depth drag.
struct AltInteraction {
  // A position in the route list, not a slot of mod_matrix: with the list {3, 7}, a value of 1
  // means slot 7.
  std::optional<std::size_t> selected;
};

// Picks the route nearest the pointer, changes its depth by a vertical drag and opens the routes
// menu on a click without a drag. It works through ImGui's active item directly, because an
// ordinary button would lie under the control registered before it. The list must not be empty,
// since position 0 is the fallback.
AltInteraction alt_interaction(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                               const Response& control, std::uint16_t dest, const ModOverlayShape& shape,
                               const RouteList& list) {
  AltInteraction out;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = g.CurrentWindow;
  const ImGuiIO& io = g.IO;
  // Both IDs are hashed under the control's ID, so overlays of different controls never share a
  // drag or a menu by way of the surrounding ID stack.
  ImGui::PushOverrideID(control.id);
  const ImGuiID id = ImGui::GetID("mod_depth_overlay");
  const ImGuiID popup = ImGui::GetID("mod_menu");
  ImGui::PopID();
  const ImRect& rect = control.rect;
  // Submitting the item also keeps its ID alive. When ⌥ is released and this function is no longer
  // called, ImGui lets go of the active item by itself.
  ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav);
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  // Once this area is the active item it would block the window's hover test, and the hover would
  // end one frame after it began; the first flag prevents that. An open popup switches the hover
  // off, so pointing at a menu that covers the control does not pick a route.
  const bool hovered = pointer_known && ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                              ImGuiHoveredFlags_ChildWindows) &&
                       !ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // While ⌥ is held over the control this area owns the pointer: it becomes the toolkit's active item
  // as soon as it is hovered, so that the control (registered earlier in the frame) sees the press of
  // the next frame as someone else's and neither clicks, drags nor sets a value. A press that comes in
  // the very frame the pointer arrives is taken from the control here as well.
  const std::string press_key = temp_key(id, "mod_press");
  // Another widget's running drag is left alone: an active item is replaced only on a fresh press.
  if (hovered && (g.ActiveId == 0 || io.MouseClicked[0]) && g.ActiveId != id) ImGui::SetActiveID(id, window);
  const bool active = g.ActiveId == id;
  // Keeps other widgets from becoming hovered while this area is active.
  if (active) g.ActiveIdAllowOverlap = false;
  // Being active does not mean being pressed, since hovering alone activates this area. The stored
  // mark tells a press that began here from a button already down when the pointer arrived.
  if (active && hovered && io.MouseClicked[0]) {
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    gui.insert_temp(press_key, true);
  }
  const bool pressed_here = gui.get_temp<bool>(press_key).value_or(false);
  const bool held = active && io.MouseDown[0] && pressed_here;
  // Measures the farthest travel since the press, not the present distance. A drag that comes back
  // to its start therefore does not count as a click on release.
  const bool past = ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  const bool dragged = held && past;
  const std::string sel_key = temp_key(id, "mod_sel");
  if (dragged) {
    const std::optional<std::uint32_t> stored = gui.get_temp<std::uint32_t>(sel_key);
    // The pick is frozen during a drag, or vertical movement would wander to the neighbouring ring
    // or bar. If the list has shrunk the first route is used: a stored 2 with two routes left
    // becomes 0.
    out.selected = stored && *stored < list.count ? *stored : 0u;
  } else if (hovered && pointer_known) {
    std::size_t k = 0;
    if (shape.kind == ModOverlayShape::Kind::kKnob) {
      // The same centre as in paint_routes; if they differ, the pick no longer matches the rings
      // on screen.
      const ImVec2 c((rect.Min.x + rect.Max.x) * 0.5f, rect.Min.y + 17.0f);
      k = nearest_ring(std::hypot(io.MousePos.x - c.x, io.MousePos.y - c.y), list.count);
    } else {
      k = nearest_bar(io.MousePos.y, rect.Min.y, list.count);
    }
    gui.insert_temp(sel_key, static_cast<std::uint32_t>(k));
    out.selected = k;
  }
  if (dragged && out.selected) {
    // The first frame past the threshold carries the whole travel since the press.
    const ImVec2 before(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y);
    const ImVec2 start = io.MouseClickedPos[0];
    // Tells whether the pointer was already past the threshold a frame ago. With a threshold of 6,
    // a press at y 100 and frames at 97, 92 and 90, the frame at 92 moves by -8 from the press and
    // the one at 90 by -2. Taking only the frame's movement would lose the first 3 points.
    const bool before_past = ImLengthSqr(ImVec2(before.x - start.x, before.y - start.y)) >=
                             io.MouseDragThreshold * io.MouseDragThreshold;
    const bool first = g.ActiveIdPreviousFrame != id || !before_past;
    const float dy = first ? io.MousePos.y - start.y : io.MouseDelta.y;
    const std::size_t slot = list.index[*out.selected];
    const float depth = state.patch.mod_matrix[slot].depth;
    const float next = dragged_depth(depth, dy, io.KeyCtrl || io.KeySuper);
    // A depth that comes out unchanged is neither stored nor sent.
    if (next != depth) set_route_depth(state, messages, slot, next);
  }
  if (hovered || held) gui.request_pointer(platform::PointerShape::ResizeNS);
  // Only the stored mark is removed; the local pressed_here is still needed for the click test
  // below.
  if (pressed_here && !io.MouseDown[0]) gui.remove_temp(press_key);
  if (active && !io.MouseDown[0] && (pressed_here || !hovered)) {
    const bool click = pressed_here && !past && hovered;
    // After a release over the control the area stays active and goes on holding the pointer; it
    // lets go once the pointer has left.
    if (!hovered) ImGui::ClearActiveID();
    if (click) {
      if (ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
        ImGui::ClosePopupToLevel(g.BeginPopupStack.Size, true);
      } else {
        ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
      }
    }
  }
  if (begin_anchored_popup(popup, rect, 170.0f)) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(170, 0), ImVec2(FLT_MAX, FLT_MAX));
    mod_dest_routes_menu(gui, state, messages, dest, list.items());
    end_popup();
  }
  if (out.selected && pointer_known) {
    // Read after the depth edit above, so the readout beside the pointer shows the new value in
    // the same frame.
    const ModRouting& r = state.patch.mod_matrix[list.index[*out.selected]];
    std::string text(mod_source_name(r.source));
    text += ' ';
    text += signed_depth_text(r.depth);
    const ImVec2 ts = text_size(gui, kProportional, 10.5f, text);
    const ImVec2 a(io.MousePos.x + 14, io.MousePos.y - 16);
    const ImVec2 b(a.x + ts.x + 10, a.y + ts.y + 6);
    ImDrawList& fg = *ImGui::GetForegroundDrawList();
    fg.AddRectFilled(a, b, IM_COL32(0, 0, 0, 210), 4.0f);
    fg.AddRect(a, b, u32_of(mod_source_colour(r.source)), 4.0f, 0, 1.0f);
    draw_text(gui, fg, kProportional, 10.5f, ImVec2(a.x + 5, a.y + 3), palette_colour(13), text);
  }
  return out;
}

// Draws one ring or bar per route, from the control's value to the value plus the route's depth. A
// first pass finds the route whose glow a knob shows. selected is only compared with list
// positions, never used as an index.
void paint_routes(GuiContext& gui, const GuiState& state, const Response& control, const ModOverlayShape& shape,
                  const RouteList& list, std::optional<std::size_t> selected) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect& rect = control.rect;
  const float v = safe_clamp(shape.value, 0.0f, 1.0f);
  const ImVec2 centre((rect.Min.x + rect.Max.x) * 0.5f, rect.Min.y + 17.0f);
  // A control of this kind has a track narrower than its rectangle, so the bars end with the
  // track.
  const float xe = shape.kind == ModOverlayShape::Kind::kBarOfWidth ? rect.Min.x + shape.width : rect.Max.x;
  // Maps 0..1 onto the track, inset by 4 points at each end: for a track from 100 to 200, 0 gives
  // 104, 0.5 gives 150 and 1 gives 196.
  const auto track_x = [&](float t) { return (1.0f - t) * (rect.Min.x + 4.0f) + t * (xe - 4.0f); };
  // The strongest enabled route's live swing, for the knob's glow.
  std::optional<std::size_t> winner;
  float strongest = 0.0f;
  for (const std::uint8_t i : list.items()) {
    const ModRouting& r = state.patch.mod_matrix[i];
    if (!r.enabled) continue;
    // The sign is dropped, so a live value of 0.5 at depth -0.8 counts as 0.4 and beats 0.3 at
    // depth 1. On a tie the earlier route stays.
    const float s = std::fabs(live_source_value(state, r.source) * r.depth);
    if (!winner || s > strongest) {
      winner = i;
      strongest = s;
    }
  }
  for (std::size_t k = 0; k < list.count; ++k) {
    const ModRouting& r = state.patch.mod_matrix[list.index[k]];
    const bool is_selected = selected && *selected == k;
    const bool dimmed = selected && !is_selected;
    // A bypassed route is grey whether or not another one is picked; the extra dimming below
    // applies to enabled routes only.
    Rgba8 colour = r.enabled ? mod_source_colour(r.source) : linear_multiply(palette_colour(14), 0.45f);
    if (r.enabled && dimmed) colour = linear_multiply(colour, 0.3f);
    const float w = is_selected ? 3.2f : (dimmed ? 1.6f : 2.4f);
    // The swing stops at the end of the range: a value of 0.7 with depth 0.5 is drawn up to 1.0,
    // not 1.2.
    const float v2 = safe_clamp(v + r.depth, 0.0f, 1.0f);
    if (shape.kind == ModOverlayShape::Kind::kKnob) {
      if (winner && strongest > 0.015f) {
        const Rgba8 glow = mod_source_colour(state.patch.mod_matrix[*winner].source);
        // Two circles, at radii 17.5 and 19.9, with factors 0.3 and 0.18 times the strength, which
        // is capped at 1.
        for (int i = 0; i < 2; ++i) {
          dl.AddCircle(centre, 17.5f + 2.4f * static_cast<float>(i),
                       u32_of(linear_multiply(glow, (0.3f - 0.12f * static_cast<float>(i)) * std::min(strongest, 1.0f))),
                       48, 1.4f);
        }
        // The glow follows a live source value that can move without any input, so another frame
        // has to be asked for.
        gui.request_repaint();
      }
      const float radius = ring_radius(k) + (is_selected ? 1.6f : 0.0f);
      // A swing too short to see gets no arc, as with a value of 1 and a positive depth. The dot
      // at the base value is still drawn below, so the route stays visible.
      if (std::fabs(v2 - v) > 0.004f) {
        std::array<ArcPoint, kArcSegments + 1> points{};
        arc_points(v, v2, kArcSegments, {centre.x, centre.y}, radius, points);
        std::array<ImVec2, kArcSegments + 1> path{};
        for (std::size_t i = 0; i < points.size(); ++i) path[i] = vec(points[i]);
        // The wide faint stroke goes first, so that the route's own line lies on top of it as a
        // halo.
        if (is_selected) dl.AddPolyline(path.data(), static_cast<int>(path.size()), u32_of(linear_multiply(colour, 0.3f)), 0, 6.5f);
        dl.AddPolyline(path.data(), static_cast<int>(path.size()), u32_of(colour), 0, w);
        dl.AddCircleFilled(path.back(), w * 0.5f, u32_of(colour), 12);
      }
      const float a = knob_angle(v);
      const ImVec2 base(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
      const float dot = is_selected ? 2.6f : 2.0f;
      dl.AddCircleFilled(base, dot, u32_of(palette_colour(13)), 12);
      dl.AddCircle(base, dot, IM_COL32(0, 0, 0, 180), 12, 0.7f);
    } else {
      // Each bar lies above the control's top edge, raised by its position in the list, so several
      // routes do not cover one another.
      const float y = rect.Min.y - bar_lift(k);
      const float xb = track_x(v), xt = track_x(v2);
      if (std::fabs(xt - xb) > 1.0f) {
        if (is_selected) dl.AddLine(ImVec2(xb, y), ImVec2(xt, y), u32_of(linear_multiply(colour, 0.3f)), 6.0f);
        dl.AddLine(ImVec2(xb, y), ImVec2(xt, y), u32_of(colour), w);
        dl.AddCircleFilled(ImVec2(xt, y), w * 0.5f, u32_of(colour), 12);
      }
      const float dot = is_selected ? 2.4f : 1.8f;
      dl.AddCircleFilled(ImVec2(xb, y), dot, u32_of(palette_colour(13)), 12);
      dl.AddCircle(ImVec2(xb, y), dot, IM_COL32(0, 0, 0, 180), 12, 0.7f);
    }
  }
}

}  // namespace

void modulation_overlay(GuiContext& gui, const Response& control, std::uint16_t dest, ModOverlayShape shape,
                        ModOverlayState overlay) {
  // An overlay without editor state draws nothing and takes no input.
  if (!overlay.state) return;
  GuiState& state = *overlay.state;
  const RouteList list = collect_dest_routes(state.patch.mod_matrix, dest);
  const ImGuiIO& io = ImGui::GetIO();
  // A switched-off control (drawn disabled) shows its routes but takes no ⌥-drag and no drop.
  const bool enabled = items_enabled();
  std::optional<std::size_t> selected;
  // The test for an empty list protects alt_interaction, which indexes the list with the position
  // it picks.
  if (enabled && io.KeyAlt && !list.empty()) {
    selected = alt_interaction(gui, state, overlay.messages, control, dest, shape, list).selected;
  }
  // Rings and bars from the table after this frame's depth edit.
  const RouteList after = collect_dest_routes(state.patch.mod_matrix, dest);
  if (!after.empty()) paint_routes(gui, state, control, shape, after, selected);
  // Drop target while a source is in flight.
  if (mod_payload_in_flight()) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImRect grown(ImVec2(control.rect.Min.x - 2, control.rect.Min.y - 2),
                       ImVec2(control.rect.Max.x + 2, control.rect.Max.y + 2));
    const float t = static_cast<float>(gui.time());
    // The outline pulses: its factor runs between 0.25 × 0.35, about 0.09, and 0.85 × 0.35, about
    // 0.30.
    dl.AddRect(grown.Min, grown.Max, u32_of(linear_multiply(palette_colour(7), (0.55f + 0.3f * std::sin(5.0f * t)) * 0.35f)),
               4.0f, 0, 1.0f);
    // Tests the rectangle itself, because the dragged widget is still the active item and
    // control.hovered cannot be relied on during a drag. The last argument leaves the current clip
    // rectangle out of the test.
    if (enabled && ImGui::IsMouseHoveringRect(control.rect.Min, control.rect.Max, false)) {
      dl.AddRect(grown.Min, grown.Max, u32_of(palette_colour(10)), 4.0f, 0, 1.4f);
    }
    gui.request_repaint();
    ImGui::PushOverrideID(control.id);
    const ImGuiID target = ImGui::GetID("mod_drop");
    ImGui::PopID();
    if (const std::optional<std::uint8_t> source = accept_mod_payload(control.rect, target)) {
      // The rings were painted from the list collected earlier, so a new route shows up in the
      // next frame.
      add_route_or_notice(state, overlay.messages, *source, dest);
    }
  }
  // Placed after the drop target on purpose: a control without routes must still accept its first
  // one.
  if (after.empty()) return;
  // Tooltip and context menu.
  if (control.hovered && !io.KeyAlt && !mod_payload_in_flight()) {
    // Widens the one-byte slot numbers into the size_t array that the summary function's span
    // requires.
    std::array<std::size_t, MOD_ROUTE_COUNT> indices{};
    for (std::size_t k = 0; k < after.count; ++k) indices[k] = after.index[k];
    const std::vector<std::string> lines =
        route_summary_lines(state.patch.mod_matrix, std::span<const std::size_t>(indices.data(), after.count));
    std::string text = "Modulated by: ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += ", ";
      text += lines[i];
    }
    text += " \u2014 \u2325+drag for depth and sign, right-click to manage";
    show_tooltip(gui, text);
  }
  ImGui::PushOverrideID(control.id);
  const ImGuiID context_id = ImGui::GetID("mod_context");
  ImGui::PopID();
  if (control.hovered && io.MouseReleased[1]) ImGui::OpenPopupEx(context_id, ImGuiPopupFlags_None);
  // Submitted each frame, not just on the click, since an open popup must be begun again to stay
  // on screen. EndPopup belongs only to a begin that returned true.
  if (ImGui::BeginPopupEx(context_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                          ImGuiWindowFlags_NoSavedSettings)) {
    mod_dest_routes_menu(gui, state, overlay.messages, dest, after.items());
    ImGui::EndPopup();
  }
}

void modulation_overlay(GuiContext& gui, const Response& control, std::uint32_t destination, float normalized,
                        ModOverlayState overlay) {
  // Clamps before narrowing: 70000 becomes 65535, where a plain cast would wrap to 4464 and
  // address another destination.
  modulation_overlay(gui, control, static_cast<std::uint16_t>(safe_clamp<std::uint32_t>(destination, 0, 0xFFFF)),
                     ModOverlayShape::bar(normalized), overlay);
}

void mod_dest_routes_menu(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::uint16_t dest,
                          std::span<const std::uint8_t> routes) {
  label(gui, "Modulation \u00b7 " + mod_dest_name(dest), 9.5f, palette_colour(14));
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 3));
  // The list is a copy: rows read the table afresh, and a removal waits until every row is drawn.
  std::array<std::uint8_t, MOD_ROUTE_COUNT> copy{};
  // Limits the copy to the array's size should a caller pass a longer span.
  const std::size_t count = std::min(routes.size(), copy.size());
  for (std::size_t i = 0; i < count; ++i) copy[i] = routes[i];
  std::optional<std::size_t> pending;
  for (std::size_t i = 0; i < count; ++i) dest_route_row(gui, state, messages, copy[i], pending);
  if (pending) {
    clear_route(state, *pending);
    commit_routes(state, messages);
  }
  // A single route has its own remove cross, so the button appears from two routes on. count was
  // fixed before any removal, so the menu's layout does not change in the middle of a frame.
  if (count >= 2) {
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    push_font(gui, kProportional, 10.0f);
    const bool all = ImGui::Button("Disconnect all");
    ImGui::PopFont();
    report_item(gui, "Disconnect all", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (all) {
      // Clears by the copied slot numbers and commits once after the loop, so the routes go as one
      // change instead of one commit each.
      for (std::size_t i = 0; i < count; ++i) clear_route(state, copy[i]);
      commit_routes(state, messages);
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace qlr
