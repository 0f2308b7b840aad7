/*
 * Lays out and paints the editor window afresh each frame. central_layout either hands the whole
 * window to the visual core in compact mode, or splits it with panel_rects, moves the rectangles
 * to screen coordinates and passes them one by one to panel, which paints the frame and runs the
 * hooked-in contents in a child region. Fills, separators, margin lines and plates go on the
 * window's own draw list, so their call order decides what covers what. Both modes end with the
 * resize corner, which turns the pointer position into a size request on the editor state.
 */
#include "gui/shell/central_layout.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "gui/shell/root_frame.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {

using M = LayoutMetrics;

const std::string kKeyPanelAnimation = "qlr_key_panel_height";
constexpr ImU32 kSeparator = IM_COL32(60, 60, 60, 255);  // the toolkit's non-interactive outline
constexpr ImGuiWindowFlags kRegionFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;

// The order is left, right, top, bottom, unlike ImRect's min and max pairs: {10, 10, 4, 4} means
// 10 at the sides and 4 above and below.
struct Inner {
  float left = 0, right = 0, top = 0, bottom = 0;
};

ImRect shrunk(ImRect r, Inner m) { return ImRect(r.Min.x + m.left, r.Min.y + m.top, r.Max.x - m.right, r.Max.y - m.bottom); }
ImRect grown(ImRect r, float by) { return ImRect(r.Min.x - by, r.Min.y - by, r.Max.x + by, r.Max.y + by); }

enum class Edge { None, Left, Right, Top, Bottom };

/// One panel: its fill, the separator along its inner edge, and a child region for its contents.
void panel(GuiContext& gui, GuiState& state, const char* id, ImRect rect, Rgba8 fill, Edge inner_edge,
           Inner margin, const std::function<void(ImRect)>& contents) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(rect.Min, rect.Max, fill.packed());
  // The separator runs along the inner edge, on the panel's outermost pixels.
  switch (inner_edge) {
    // A one-point line is centred half a point inside the edge so that it fills whole pixels: a
    // right edge at 22 puts the line at 21.5, covering 21 to 22.
    case Edge::Left: stroke_line(dl, ImVec2(rect.Min.x + 0.5f, rect.Min.y), ImVec2(rect.Min.x + 0.5f, rect.Max.y), kSeparator, 1); break;
    case Edge::Right: stroke_line(dl, ImVec2(rect.Max.x - 0.5f, rect.Min.y), ImVec2(rect.Max.x - 0.5f, rect.Max.y), kSeparator, 1); break;
    case Edge::Top: stroke_line(dl, ImVec2(rect.Min.x, rect.Min.y + 0.5f), ImVec2(rect.Max.x, rect.Min.y + 0.5f), kSeparator, 1); break;
    case Edge::Bottom: stroke_line(dl, ImVec2(rect.Min.x, rect.Max.y - 0.5f), ImVec2(rect.Max.x, rect.Max.y - 0.5f), kSeparator, 1); break;
    case Edge::None: break;
  }
  const ImRect content = shrunk(rect, margin);
  // Without contents, or when the margins use up the whole rectangle, the panel stays a bare
  // frame. Returning here, before the push and BeginChild, keeps the ImGui stacks balanced.
  if (!contents || content.GetWidth() <= 0 || content.GetHeight() <= 0) return;
  ImGui::SetCursorScreenPos(content.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild(id, content.GetSize(), false, kRegionFlags)) contents(content);
  // EndChild must run even when BeginChild returns false. The zero padding is still pushed while
  // the contents run, so a window they open inherits it unless they set their own.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  (void)gui;
  (void)state;
}

// Call this after panel has filled the margin, or the fill would hide it. The line falls on the
// same inner edge as the panel's separator and tints it.
void margin_decoration(ImDrawList& dl, const ShellPanels& panels, ImRect margin, int ornament, bool left) {
  if (panels.corner_ornament) panels.corner_ornament(dl, margin, ornament);
  const float x = left ? margin.Max.x - 0.5f : margin.Min.x + 0.5f;
  stroke_line(dl, ImVec2(x, margin.Min.y), ImVec2(x, margin.Max.y), linear_multiply(palette_colour(4), 0.18f).packed(), 1);
}

void resize_corner(const LayoutInput& input, ImVec2 origin, ImVec2 size) {
  const ImVec2 max(origin.x + size.x, origin.y + size.y);
  const ImRect corner(max.x - M::kResizeCorner, max.y - M::kResizeCorner, max.x, max.y);
  ImGui::SetCursorScreenPos(corner.Min);
  ImGui::PushID("editor_root_window");
  ImGui::InvisibleButton("corner", corner.GetSize());
  // The button stays active while the mouse button is down, even once the pointer has left the
  // corner, so a drag goes on and asks for a new size each frame.
  const bool held = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 p = ImGui::GetIO().MousePos;
  if (held && ImGui::IsMousePosValid(&p) && input.editor_state) {
    const ImVec2 want = requested_window_size(p, origin);
    input.editor_state->request_size({static_cast<uint32_t>(want.x), static_cast<uint32_t>(want.y)});
  }
  if (held || hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
  // The grip: a triangle in the corner.
  const ImU32 colour = ImGui::GetColorU32(held ? ImGuiCol_ResizeGripActive
                                                : hovered ? ImGuiCol_ResizeGripHovered : ImGuiCol_ResizeGrip);
  ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(corner.Max.x, corner.Min.y), corner.Max,
                                                ImVec2(corner.Min.x, corner.Max.y), colour);
}

}  // namespace

ImVec2 requested_window_size(ImVec2 p, ImVec2 origin) {
  auto axis = [](float pointer, float start, float lo, float hi) {
    // Adding half the corner size keeps the pointer at the middle of the grip. With the window
    // starting at 100, a pointer at 1500 gives 1400 + 6 = 1406 wide, while one at 500 gives 406,
    // which is raised to the minimum of 1080.
    const float v = nan_min(nan_max(pointer - start + M::kResizeCorner / 2, lo), hi);
    return static_cast<float>(saturating_cast<uint32_t>(std::round(v)));
  };
  return ImVec2(axis(p.x, origin.x, M::kMinWidth, M::kMaxWidth), axis(p.y, origin.y, M::kMinHeight, M::kMaxHeight));
}

// Each step cuts a strip off the remaining space, so the order sets who owns the corners: margins
// run the full height, the bars fit between them, and the side panels fit between the bars. For
// 1080 by 700 with a key height of 88, the centre spans 282 to 758 across and 40 to 612 down.
// Results are relative to the window's top-left.
PanelRects panel_rects(ImVec2 size, float key_height) {
  PanelRects r;
  float left = 0, right = size.x, top = 0, bottom = size.y;
  r.left_margin = ImRect(left, top, left + M::kMargin, bottom);
  left += M::kMargin;
  r.right_margin = ImRect(right - M::kMargin, top, right, bottom);
  right -= M::kMargin;
  r.top_bar = ImRect(left, top, right, top + M::kTopBar);
  top += M::kTopBar;
  r.key_panel = ImRect(left, bottom - key_height, right, bottom);
  bottom -= key_height;
  r.side_strip = ImRect(left, top, left + M::kSideStrip, bottom);
  left += M::kSideStrip;
  r.codex = ImRect(right - M::kCodex, top, right, bottom);
  right -= M::kCodex;
  // Below 604 points of width the fixed columns overlap; the centre then gets zero width instead
  // of a negative one, and panel skips its contents.
  r.centre = ImRect(left, top, std::fmax(left, right), bottom);
  return r;
}

void paint_panel_plate(GuiContext& gui, ImDrawList& dl, ImRect r) {
  dl.AddRectFilled(ImVec2(r.Min.x, r.Min.y + 1.5f), ImVec2(r.Max.x, r.Max.y + 1.5f), IM_COL32(0, 0, 0, 90), 7);
  dl.AddRectFilled(r.Min, r.Max, palette_colour(1).packed(), 7);
  if (const auto metal = gui.get_temp<void*>("metal_tex")) {
    // One texel per point, anchored at the window origin; the texture repeats.
    dl.AddImageRounded(*metal, r.Min, r.Max, ImVec2(r.Min.x / 512, r.Min.y / 512), ImVec2(r.Max.x / 512, r.Max.y / 512),
                       premultiplied_from_straight(72, 68, 60, 9).packed(), 7);
  }
  stroke_rect(dl, r, linear_multiply(palette_colour(4), 0.3f).packed(), 7, 1.0f, StrokeKind::Inside);
  // The highlight stops 7 points short at both ends, matching the corner radius, so it stays on
  // the straight part of the top edge.
  stroke_line(dl, ImVec2(r.Min.x + 7, r.Min.y + 1), ImVec2(r.Max.x - 7, r.Min.y + 1), IM_COL32(46, 46, 46, 7), 1.0f);
}

void central_layout(GuiContext& gui, GuiState& state, const ShellPanels& panels, const LayoutInput& input) {
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 origin = viewport->Pos, size = viewport->Size;

  if (state.compact_mode) {
    // Escape clears the flag, but this frame is still drawn compact; the full layout returns on
    // the next one.
    if (has_key_press(gui.input().key_events, Key::Escape)) state.compact_mode = false;
    const ImRect whole(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    if (panels.visual_core_panel) panels.visual_core_panel(gui, state, input.context, whole, true);
    resize_corner(input, origin, size);
    return;
  }

  // The animated height feeds panel_rects, so the side strip, Codex and centre shrink in step as
  // the key panel grows from 88 to 148.
  const float key_height = animate_value(gui, kKeyPanelAnimation, input.context.meta_editing ? M::kKeyPanelMeta : M::kKeyPanel,
                                         M::kKeyPanelSeconds);
  PanelRects r = panel_rects(size, key_height);
  for (ImRect* rect : {&r.left_margin, &r.right_margin, &r.top_bar, &r.key_panel, &r.side_strip, &r.codex, &r.centre}) {
    rect->Translate(origin);
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const Rgba8 slot0 = palette_colour(0), slot1 = palette_colour(1);

  panel(gui, state, "left_margin", r.left_margin, slot0, Edge::Right, {}, nullptr);
  margin_decoration(dl, panels, r.left_margin, 11, true);
  panel(gui, state, "right_margin", r.right_margin, slot0, Edge::Left, {}, nullptr);
  margin_decoration(dl, panels, r.right_margin, 97, false);
  panel(gui, state, "top_bar", r.top_bar, slot1, Edge::Bottom, {10, 10, 4, 4},
        [&](ImRect region) { editor_root_frame(gui, state, panels, input.context, region); });
  panel(gui, state, "key_panel", r.key_panel, slot0, Edge::Top, {}, [&](ImRect region) {
    if (panels.key_list_frame) panels.key_list_frame(gui, state, input.context, region);
  });
  // The plates go on the window's own painter, under the panels' contents (drawn in child regions).
  const Inner plate_margin{5, 5, 4, 4};
  panel(gui, state, "side_strip", r.side_strip, slot0, Edge::Right, plate_margin, [&](ImRect region) {
    if (panels.side_strip) panels.side_strip(gui, state, input.context, region);
  });
  // The plate must follow panel, whose fill would otherwise cover it. The margin of 5 less the
  // growth of 2 leaves 3 points of fill at the sides, and 2 above and below.
  paint_panel_plate(gui, dl, grown(shrunk(r.side_strip, plate_margin), 2));
  panel(gui, state, "codex", r.codex, slot0, Edge::Left, plate_margin, [&](ImRect region) {
    const ImRect inner = shrunk(region, {7, 7, 4, 4});
    if (panels.codex_panel) panels.codex_panel(gui, state, input.context, inner);
  });
  paint_panel_plate(gui, dl, grown(shrunk(r.codex, plate_margin), 2));
  panel(gui, state, "centre", r.centre, slot0, Edge::None, {}, [&](ImRect region) {
    if (panels.visual_core_panel) panels.visual_core_panel(gui, state, input.context, region, false);
  });
  // The 12-point corner lies within the 22-point right margin, which has no child region, so no
  // panel's child window covers the grip or takes its mouse input.
  resize_corner(input, origin, size);
}

}  // namespace qlr
