/*
 * Measures, draws and reports text, and wraps toolkit steps for tooltips, popups, combo boxes and
 * scroll areas. Text passes through text_size and draw_text, which look up the family's font at
 * the size and cope with a missing one; labels and tooltips then go to report_text for the item
 * observer. Most steps act on the toolkit's current window or its last item, so where a call
 * stands in the frame matters. State that must outlast a frame sits in the window's storage (the
 * popup toggle) or in the context's temp memory (the scroll handle's drag).
 */
#include "gui/widgets/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

// Without a font the width is 0 but the height is still the asked size, so a row laid out from it
// keeps its height.
ImVec2 text_size(GuiContext& gui, const FontFamily& family, float size, std::string_view text) {
  ImFont* font = gui.font(family, size);
  if (!font) return ImVec2(0, size);
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Tries one character less at a time, measuring the text together with its ellipsis. The ellipsis
// alone is the last resort and is returned even when it is wider than the width.
std::string shorten_to_width(std::string_view text, float width,
                             const std::function<float(std::string_view)>& measure) {
  if (measure(text) <= width) return std::string(text);
  // Cut whole characters from the end until the text with "…" fits.
  std::size_t end = text.size();
  while (end > 0) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to a lead byte.
    // In "aé" (3 bytes) the first cut skips from 3 to 1 and leaves "a…", never half of the "é".
    do {
      --end;
    } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    std::string cut = std::string(text.substr(0, end)) + "\u2026";
    if (measure(cut) <= width) return cut;
  }
  return "\u2026";
}

void draw_text(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 pos, Rgba8 colour,
               std::string_view text) {
  ImFont* font = gui.font(family, size);
  if (!font) return;
  dl.AddText(font, size, pos, colour.packed(), text.data(), text.data() + text.size());
}

void draw_text_centred(GuiContext& gui, ImDrawList& dl, const FontFamily& family, float size, ImVec2 centre,
                       Rgba8 colour, std::string_view text) {
  const ImVec2 t = text_size(gui, family, size, text);
  draw_text(gui, dl, family, size, ImVec2(centre.x - t.x / 2, centre.y - t.y / 2), colour, text);
}

ImRect label(GuiContext& gui, std::string_view text, float size, Rgba8 colour, const FontFamily& family) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 t = text_size(gui, family, size, text);
  const ImRect r(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + t.x, window->DC.CursorPos.y + t.y));
  // The layout advances even when the item is clipped; only drawing and reporting depend on
  // ItemAdd. Id 0 makes the item non-interactive.
  ImGui::ItemSize(t);
  if (ImGui::ItemAdd(r, 0)) {
    draw_text(gui, *window->DrawList, family, size, r.Min, colour, text);
    report_text(gui, "text", text, r);
  }
  return r;
}

void wrapped_label(GuiContext& gui, std::string_view text, float size, Rgba8 colour, float width) {
  push_font(gui, kProportional, size);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(colour));
  // The toolkit takes the wrap position as an x within the window, not as a width, hence the
  // cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Reads the rectangle of the text just submitted, so no other item may come between.
  report_text(gui, "text", text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

// The caller notes the vertex buffer's size before drawing and passes it as `from`; older vertices
// stay untouched.
void dim_vertices(ImDrawList& dl, int from, float factor) {
  for (int i = from; i < dl.VtxBuffer.Size; ++i) {
    ImU32& c = dl.VtxBuffer[i].col;
    // Scales one byte of the packed colour in place: at factor 0.5, 255 becomes 127.5 and rounds
    // to 128. A factor above 1 saturates instead of spilling into the neighbouring byte.
    const auto scale = [&](int shift) {
      const float v = static_cast<float>((c >> shift) & 0xFF) * factor;
      return static_cast<ImU32>(saturating_cast<uint8_t>(std::round(v))) << shift;
    };
    c = scale(0) | scale(8) | scale(16) | scale(24);
  }
}

// The toolkit adds its item spacing to the dummy's height as well, so the visible gap can be
// larger than `points`.
void add_space(float points) { ImGui::Dummy(ImVec2(0, points)); }

namespace {
constexpr float kTooltipWrap = 320.0f;

void tooltip_window(std::string_view text) {
  const std::string shown = shortcut_label(text);
  // Placed from its own size: the toolkit places a tooltip by the size it had the frame before, so a
  // new, larger one ran off the window until another frame was drawn, which an idle editor may not do.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The wrap position below counts from the window's left edge while the text starts after the
  // padding, so the measured width is less by one padding: with a padding of 8, text wraps at 312
  // points. Both must agree, or the computed size would differ from the window drawn.
  const ImVec2 text_size =
      ImGui::CalcTextSize(shown.c_str(), nullptr, false, kTooltipWrap - style.WindowPadding.x);
  const ImVec2 size(text_size.x + 2 * style.WindowPadding.x, text_size.y + 2 * style.WindowPadding.y);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(tooltip_position(
      ImGui::GetIO().MousePos, size,
      ImRect(screen->Pos, ImVec2(screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y))));
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(kTooltipWrap);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopTextWrapPos();
  // Taken before EndTooltip, while the tooltip is still the current window.
  const ImRect rect = ImGui::GetCurrentWindow()->Rect();
  ImGui::EndTooltip();
  if (const GuiContext* gui = GuiContext::current()) report_text(*gui, "tooltip", shown, rect);
}
}  // namespace

void show_tooltip(GuiContext&, std::string_view text) { tooltip_window(text); }

// On a screen 800 wide, a tooltip 200 wide for a pointer at x = 700 would end at 916, past 797, so
// it flips to 700 - 16 - 200 = 484.
ImVec2 tooltip_position(ImVec2 pointer, ImVec2 size, const ImRect& screen) {
  constexpr float kEdge = 3.0f;
  float x = pointer.x + 16.0f;
  if (x + size.x > screen.Max.x - kEdge) x = pointer.x - 16.0f - size.x;
  float y = pointer.y + 24.0f;
  if (y + size.y > screen.Max.y - kEdge) y = pointer.y - 8.0f - size.y;
  // Wider or taller than the room on either side: flush with the far edge, the near one winning.
  x = std::max(std::min(x, screen.Max.x - kEdge - size.x), screen.Min.x + kEdge);
  // On a screen 600 high, a tooltip 590 high for a pointer at y = 50 flips to -548 and is then
  // brought back to 3.
  y = std::max(std::min(y, screen.Max.y - kEdge - size.y), screen.Min.y + kEdge);
  return ImVec2(x, y);
}

// Call it directly after the item, before another is submitted. `pressed` is not filled in here,
// and toggle_popup_on_click reads it.
Response last_item() {
  Response r;
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  r.changed = ImGui::IsItemEdited();
  return r;
}

void hover_text(const Response& r, std::string_view text) {
  if (r.hovered) tooltip_window(text);
}

void report_text(const GuiContext& gui, std::string_view kind, std::string_view text, const ImRect& r) {
  if (!gui.observing_texts()) return;
  // One buffer per thread, kept between calls: once it has grown to the longest text, a frame that
  // shows the same texts again allocates nothing, observer or not.
  thread_local std::string name;
  name.assign(kind);
  name += ':';
  name += text;
  gui.report_item(name, r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight());
}

void keep_popups_above() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // In their own order, so that a popup opened from another stays above it.
  ImVector<ImGuiWindow*> above;
  // The list runs from back to front, and raising a window reorders it, so the windows are
  // collected first and raised after the loop. Windows of closed popups stay in the list, hence
  // the check that the popup is open. Child windows are drawn with their parents and are left out.
  for (ImGuiWindow* w : g.Windows) {
    const bool popup =
        (w->Flags & ImGuiWindowFlags_Popup) != 0 && ImGui::IsPopupOpen(w->PopupId, ImGuiPopupFlags_None);
    const bool tooltip = (w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active;
    if ((popup || tooltip) && !(w->Flags & ImGuiWindowFlags_ChildWindow)) above.push_back(w);
  }
  for (ImGuiWindow* w : above) ImGui::BringWindowToDisplayFront(w);
}

// The press records whether the popup was open, because the toolkit has closed it by the time the
// click completes. With an open popup, the press stores true, the click finds true and opens
// nothing, and the flag is cleared so that the next click opens it again. The flag lives in the
// current window's storage, so each call for a popup must come from the same window.
void toggle_popup_on_click(ImGuiID popup, const Response& r, bool asked) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID was_open_key = popup + 1;
  if (r.pressed) storage->SetBool(was_open_key, ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None));
  if (asked) {
    if (!storage->GetBool(was_open_key, false) && !ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
      ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    }
    storage->SetBool(was_open_key, false);
  }
}

bool begin_anchored_popup(ImGuiID popup, const ImRect& anchor, float min_width) {
  if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
    // What the caller set for the popup's window goes with it, as with the toolkit's own popups;
    // otherwise it would shape the next window begun in the frame instead.
    ImGui::GetCurrentContext()->NextWindowData.ClearFlags();
    return false;
  }
  // The position is applied only when the popup appears; it does not follow an anchor that moves
  // while it is open.
  ImGui::SetNextWindowPos(ImVec2(anchor.Min.x, anchor.Max.y + 2), ImGuiCond_Appearing);
  if (min_width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0), ImVec2(FLT_MAX, FLT_MAX));
  return ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings);
}

void end_popup() { ImGui::EndPopup(); }

// The id seeds the hash of the name, so one name gives separate keys under separate widgets. The
// text is 9 characters, "#" and 8 digits, which fits the 12-byte buffer.
std::string temp_key(ImGuiID id, std::string_view name) {
  // Eight hex digits of the combined id: within the short-string size, so no allocation.
  char buf[12];
  BufferText text(buf);
  text << "#";
  text.hex(ImHashStr(name.data(), name.size(), id), 8);
  return std::string(text.view());
}

LayoutMark::LayoutMark() {
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  cursor_ = w->DC.CursorPos;
  prev_line_ = w->DC.CursorPosPrevLine;
  max_ = w->DC.CursorMaxPos;
  curr_size_ = w->DC.CurrLineSize;
  prev_size_ = w->DC.PrevLineSize;
  curr_base_ = w->DC.CurrLineTextBaseOffset;
  prev_base_ = w->DC.PrevLineTextBaseOffset;
}

// Must run with the same window current as at construction. The cursor and line values go back,
// but the furthest extent keeps the larger value, so the part placed elsewhere still counts toward
// the window's content size.
void LayoutMark::restore() const {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos = cursor_;
  w->DC.CursorPosPrevLine = prev_line_;
  w->DC.CursorMaxPos = ImMax(max_, w->DC.CursorMaxPos);
  w->DC.CurrLineSize = curr_size_;
  w->DC.PrevLineSize = prev_size_;
  w->DC.CurrLineTextBaseOffset = curr_base_;
  w->DC.PrevLineTextBaseOffset = prev_base_;
}

bool begin_combo_face(GuiContext& gui, const char* id, std::string_view face, float size, float width, ImRect& frame) {
  // The window's draw list, the face's rectangle and the text colour are taken before BeginCombo,
  // because an open combo makes its popup the current window and the face would otherwise be
  // painted there.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& dl = *window->DrawList;
  const ImVec2 at = window->DC.CursorPos;
  frame = ImRect(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo(id, "", ImGuiComboFlags_None);
  const ImVec2 t = text_size(gui, kProportional, size, face);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float arrow = ImGui::GetFrameHeight();
  // Keeps a long face clear of the arrow button: at width 120, frame height 20 and padding 4 the
  // text is cut 96 from the left. The max stops the clip rectangle from turning inside out in a
  // very narrow combo.
  dl.PushClipRect(frame.Min, ImVec2(std::max(frame.Min.x, frame.Max.x - arrow - style.FramePadding.x), frame.Max.y), true);
  ImFont* font = gui.font(kProportional, size);
  if (!font) font = ImGui::GetFont();
  dl.AddText(font, size, ImVec2(frame.Min.x + style.FramePadding.x, frame.GetCenter().y - t.y / 2), colour, face.data(),
             face.data() + face.size());
  dl.PopClipRect();
  return open;
}

void push_font(GuiContext& gui, const FontFamily& family, float size) {
  ImFont* font = gui.font(family, size);
  // Something is pushed even when the family has no font, so the caller's PopFont always has its
  // match.
  ImGui::PushFont(font ? font : ImGui::GetFont());
}

ScrollBarOpacity floating_scroll_bar_opacity(bool over_area, bool dragged) {
  // Dragging is tested first, since the pointer may leave the area while it holds the handle.
  if (dragged) return {0.7f, 1.0f};
  if (over_area) return {0.4f, 0.6f};
  return {0.0f, 0.0f};
}

namespace {

constexpr float kScrollBarWidth = 10, kScrollHandleMin = 12, kScrollInnerMargin = 4, kScrollFloating = 2;

/// The style colour `which` with its alpha scaled by `opacity`.
ImVec4 faded_style_colour(ImGuiCol which, float opacity) {
  ImVec4 c = ImGui::GetStyleColorVec4(which);
  c.w *= opacity;
  return c;
}

/// The key under which an area remembers whether its handle was held in the last pass.
std::string_view scroll_drag_key(std::span<char> buf, ImGuiID area) {
  // The key takes 12 + 8 = 20 characters of the caller's buffer, which must live as long as the
  // returned view.
  BufferText key(buf);
  key << "scroll_drag#";
  key.hex(area, 8);
  return key.view();
}

}  // namespace

// The bar's colours must be pushed before BeginChild draws it, but whether the handle is held is
// known only inside the child. The drag state therefore comes from the last pass, and the opacity
// follows a drag one pass late.
bool begin_floating_scroll_area(GuiContext& gui, const char* id, ImRect area, ImVec2 padding) {
  const ImGuiID area_id = ImGui::GetID(id);
  char key[32];
  const bool dragged = gui.get_temp<bool>(scroll_drag_key(key, area_id)).value_or(false);
  const bool over = ImGui::IsMouseHoveringRect(area.Min, area.Max, false);
  const ScrollBarOpacity o = floating_scroll_bar_opacity(over, dragged);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollBarWidth);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, kScrollHandleMin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, faded_style_colour(ImGuiCol_ScrollbarBg, o.background));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, faded_style_colour(ImGuiCol_ScrollbarGrab, o.handle));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered,
                        faded_style_colour(ImGuiCol_ScrollbarGrabHovered, std::max(o.handle, 0.6f)));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, faded_style_colour(ImGuiCol_ScrollbarGrabActive, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::SetCursorScreenPos(area.Min);
  // At least 64 points each way; a size of 0 would tell the toolkit to fill the remaining space
  // instead.
  const ImVec2 size(std::max(area.GetWidth(), 64.0f), std::max(area.GetHeight(), 64.0f));
  const bool open = ImGui::BeginChild(
      id, size, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (open) {
    // The bar floats over the content, which keeps the width but for the bar's margin and floating width.
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    // Set after BeginChild, replacing the content width the toolkit worked out: an area 300 wide
    // leaves its content a right edge at 300 - 4 - 2 = 294.
    child->WorkRect.Max.x = child->ContentRegionRect.Max.x =
        child->Pos.x + size.x - kScrollInnerMargin - kScrollFloating;
    const bool held =
        ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == ImGui::GetWindowScrollbarID(child, ImGuiAxis_Y);
    gui.insert_temp(scroll_drag_key(key, area_id), held);
  }
  return open;
}

// EndChild is due even when begin returned false. The pops match the five colours and three style
// variables pushed there, and follow EndChild because those pushes were made in the parent window;
// keep the counts in step.
void end_floating_scroll_area(GuiContext&) {
  ImGui::EndChild();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
}

}  // namespace qlr
