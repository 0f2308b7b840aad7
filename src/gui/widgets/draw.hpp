#pragma once
// Small drawing and layout steps that the widgets share: text in a family at a size, colours in the
// toolkit's forms, hover texts, the popup toggle, and the per-id memory keys of a widget.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// The colour as the toolkit's float form (the painter draws it as given: premultiplied).
inline ImVec4 vec4_of(Rgba8 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
inline ImU32 u32_of(Rgba8 c) { return c.packed(); }

/// The size of text at size points in the family.
ImVec2 text_size(GuiContext& gui, const FontFamily& family, float size, std::string_view text);
/// The text cut with "…" to fit `width` points; `measure` gives a text's width.
std::string shorten_to_width(std::string_view text, float width,
                             const std::function<float(std::string_view)>& measure);
/// Draws text with its top-left corner at pos.
void draw_text(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 pos, Rgba8 colour,
               std::string_view text);
/// Draws text centred on a point.
void draw_text_centred(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 centre,
                       Rgba8 colour, std::string_view text);

/// A text item at the layout cursor (no interaction); returns its rectangle.
ImRect label(GuiContext& gui, std::string_view text, float size, Rgba8 colour,
             const FontFamily& family = kProportional);
/// A text item wrapped within width points.
void wrapped_label(GuiContext& gui, std::string_view text, float size, Rgba8 colour, float width);

/// Scales the colours of the vertices added to `dl` since vertex `from` by `factor` (all four bytes:
/// the painter draws premultiplied colours), so what a widget just drew shows dimmed.
void dim_vertices(ImDrawList& dl, int from, float factor);

/// Vertical space of the given points.
void add_space(float points);

/// The toolkit's last item as a response (rectangle, hover, held, edited).
Response last_item();

/// Shows a tooltip with the text (after shortcut_label) while the response is hovered.
void hover_text(const Response& r, std::string_view text);
/// Shows a tooltip with the text now.
void show_tooltip(GuiContext& gui, std::string_view text);
/// Where a tooltip of `size` goes for the pointer at `pointer`: below and right of it, flipped above or
/// to the left where it would leave `screen`, and kept 3 points inside it.
ImVec2 tooltip_position(ImVec2 pointer, ImVec2 size, const ImRect& screen);

/// The toggle of a popup by clicks: a click opens it when it was closed at the press, and leaves it
/// closed when it was open (the toolkit closes a popup on a press outside it). Call every frame with the
/// clicked widget's response; `asked` says whether this click asks for the popup.
void toggle_popup_on_click(ImGuiID popup, const Response& r, bool asked);

/// Begins a popup anchored below rect with at least min_width; true while open (then end_popup()).
bool begin_anchored_popup(ImGuiID popup, const ImRect& anchor, float min_width = 0);
void end_popup();

/// For a window that raises itself above the others in every frame: puts the open popups and the
/// tooltips shown so far in this frame back above it, so that it does not hide its own. Called after
/// the window's contents.
void keep_popups_above();

/// Reports a named part of a widget to the context's item observer.
inline void report_item(GuiContext& gui, std::string_view name, const ImRect& r) {
  gui.report_item(name, r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight());
}

/// Reports a text the editor shows, as "<kind>:<text>" with its rectangle, to the item observer when
/// it asked for texts (tools and tests read labels, hover texts and popups so); costs nothing otherwise.
void report_text(const GuiContext& gui, std::string_view kind, std::string_view text, const ImRect& r);

/// The per-id memory key of a widget id combined with a name: short enough to need no allocation.
std::string temp_key(ImGuiID id, std::string_view name);

/// The layout cursor of the current window, kept while a widget places a part of itself elsewhere and
/// put back afterwards, so that the next item (also on the same line) follows the widget.
class LayoutMark {
 public:
  LayoutMark();
  void restore() const;

 private:
  ImVec2 cursor_, prev_line_, max_;
  ImVec2 curr_size_, prev_size_;
  float curr_base_, prev_base_;
};

/// A combo box under `id`, `width` wide, whose closed face shows `face` at `size` points in the
/// proportional font; true while its popup is open (then ImGui::EndCombo()). `frame` receives the
/// closed combo's rectangle. (The face is painted beside the toolkit's combo: a font pushed around it
/// would be popped inside the popup's window.)
bool begin_combo_face(GuiContext& gui, const char* id, std::string_view face, float size, float width, ImRect& frame);

/// The opacities of a floating scroll bar's background and handle: at rest, while the pointer is over
/// its area, and while the handle is dragged.
struct ScrollBarOpacity {
  float background = 0.0f;
  float handle = 0.0f;
};
ScrollBarOpacity floating_scroll_bar_opacity(bool over_area, bool dragged);

/// A vertical scroll area whose bar floats over its content: 10 px wide with a handle of at least
/// 12 px, no outer margin, invisible at rest (its background 0.4 and its handle 0.6 while the pointer is
/// over the area, 0.7 and 1.0 while the handle is dragged); the content keeps the area's width but for
/// the bar's 4 px inner margin and its 2 px floating width, and `padding` inside its left and top edges.
/// `id` names the area; its scroll position is its own. Returns whether the content is to be drawn;
/// end_floating_scroll_area closes it either way.
bool begin_floating_scroll_area(GuiContext& gui, const char* id, ImRect area, ImVec2 padding = ImVec2(0, 0));
void end_floating_scroll_area(GuiContext& gui);

/// The pushed font of the family at the size, for the toolkit's own widgets (pop with ImGui::PopFont).
void push_font(GuiContext& gui, const FontFamily& family, float size);

}  // namespace qlr
