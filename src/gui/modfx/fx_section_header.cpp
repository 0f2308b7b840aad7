/*
 * Draws a section's header bar and the frame around its rows. The header claims its space, tests
 * the pointer, works out the open state and paints last, so the chevron already shows this frame's
 * click while the switch still shows the value passed in. The two body functions share a stack of
 * saved window bounds: the first narrows the layout and sends drawing to an upper channel, the
 * second restores the bounds and paints the frame underneath. FxFadedRows dims vertices that are
 * already drawn when its scope ends.
 */
#include "gui/modfx/fx_section_header.hpp"

#include <vector>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {

constexpr float kHeaderHeight = 26;
const FontFamily kMonospace{FontFamily::Kind::Monospace, ""};

/// The body frames being drawn: where each began and its draw list's channel split.
struct BodyFrame {
  ImVec2 start;
  float right = 0;
  float saved_work_max = 0, saved_content_max = 0;
};
// Each fx_body_end takes the last entry, so the calls must balance; back() on an empty vector is
// undefined.
std::vector<BodyFrame>& body_frames() {
  static std::vector<BodyFrame> frames;
  return frames;
}

constexpr float kOuterLeft = 5, kOuterRight = 5, kOuterTop = 2;
constexpr float kInnerLeft = 8, kInnerRight = 8, kInnerTop = 6, kInnerBottom = 8;

}  // namespace

std::string fit_one_row(GuiContext& gui, const FontFamily& family, float size, std::string_view text, float width) {
  return shorten_to_width(text, width, [&](std::string_view t) { return text_size(gui, family, size, t).x; });
}

FxHeaderResult fx_section_header(GuiContext& gui, const GuiState& state, FxSection section, bool on,
                                 std::string_view summary) {
  const FxSectionInfo& info = kFxSections[static_cast<size_t>(section)];
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = window->DC.CursorPos;
  const ImRect header(at, ImVec2(at.x + width, at.y + kHeaderHeight));
  const float cy = header.GetCenter().y;
  ImGui::ItemSize(header.GetSize());

  ImGui::PushID(info.title.data(), info.title.data() + info.title.size());
  const ImGuiID header_id = ImGui::GetID("fx_header");
  // The switch first, so that it takes the pointer inside its hit area and the header the rest.
  const ImRect pill = fx_switch_pill(header);
  const ImRect hit = fx_switch_hit(header);
  ImGui::PushID(static_cast<int>(header_id));
  const Response sw = sense_rect(ImGui::GetID("switch"), hit);
  ImGui::PopID();
  const Response r = sense_rect(header_id, header);
  ImGui::PopID();
  if (sw.hovered) gui.request_pointer(platform::PointerShape::Hand);

  FxHeaderResult result;
  // Stays empty without a click or a known pointer position; fx_open_step then gets a null pointer
  // and leaves the open state as it was.
  std::optional<ImVec2> click;
  if (r.clicked && r.interact_pointer) click = r.interact_pointer;
  result.open = fx_open_step(info.bit, state.start_drawers, state.prefs.drawers_open, header,
                             click ? &*click : nullptr);
  result.switch_clicked = sw.clicked;

  if (state.fx_focus_request && *state.fx_focus_request == info.bit) {
    // The call takes a position relative to the window, and the ratio 0 aligns it with the top
    // edge.
    ImGui::SetScrollFromPosY(header.Min.y - window->Pos.y, 0.0f);
  }

  ImDrawList& dl = *window->DrawList;
  const bool hovered = r.hovered || sw.hovered;
  dl.AddRectFilled(header.Min, header.Max, palette_colour(hovered ? 3 : 2).packed(), 6.0f);
  stroke_rect(dl, header, palette_colour(hovered ? 6 : 15).packed(), 6.0f, 1.0f, StrokeKind::Inside);

  const float x0 = header.Min.x + 15;
  const ImU32 chevron = palette_colour(8).packed();
  if (result.open.open) {
    dl.AddTriangleFilled(ImVec2(x0 - 4, cy - 2), ImVec2(x0 + 4, cy - 2), ImVec2(x0, cy + 3.5f), chevron);
  } else {
    dl.AddTriangleFilled(ImVec2(x0 - 2, cy - 4), ImVec2(x0 + 3.5f, cy), ImVec2(x0 - 2, cy + 4), chevron);
  }

  const ImVec2 title = text_size(gui, kLapidary, 10.0f, info.title);
  draw_text(gui, dl, kLapidary, 10.0f, ImVec2(header.Min.x + 28, cy - title.y / 2), palette_colour(13), info.title);
  const float t = header.Min.x + 28 + title.x;

  if (on) {
    dl.AddRectFilled(pill.Min, pill.Max, palette_colour(4).packed(), 7.0f);
    stroke_rect(dl, pill, palette_colour(4).packed(), 7.0f, 1.0f, StrokeKind::Inside);
    // The knob's centre sits 7 points, half the pill's height, inside its end: 8 + 7 = 15 from the
    // header's right when on, 34 - 7 = 27 when off.
    dl.AddCircleFilled(ImVec2(header.Max.x - 15, cy), 4.5f, kOnAccentText.packed(), 20);
  } else {
    dl.AddRectFilled(pill.Min, pill.Max, palette_colour(0).packed(), 7.0f);
    stroke_rect(dl, pill, palette_colour(15).packed(), 7.0f, 1.0f, StrokeKind::Inside);
    dl.AddCircleFilled(ImVec2(header.Max.x - 27, cy), 4.5f, palette_colour(6).packed(), 20);
  }

  const float room = fx_summary_room(header.Max.x, t);
  // Room of 16 points or less, or a negative one, leaves the summary out instead of showing a
  // stub.
  if (!summary.empty() && room > 16) {
    const std::string shown = fit_one_row(gui, kMonospace, 9.5f, summary, room);
    const ImVec2 s = text_size(gui, kMonospace, 9.5f, shown);
    // The 42 must match the one in fx_summary_room, so that the fitted text ends 8 points before
    // the pill.
    draw_text(gui, dl, kMonospace, 9.5f, ImVec2(header.Max.x - 42 - s.x, cy - s.y / 2), palette_colour(14), shown);
  }
  report_item(gui, info.title, header);
  return result;
}

void fx_body_begin() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  BodyFrame frame;
  // The toolkit adds its item spacing after the dummy, so the spacing is taken off first: with the
  // rack's spacing of 2 the item is 0 high and the gap is exactly 2.
  ImGui::Dummy(ImVec2(0, kOuterTop - ImGui::GetStyle().ItemSpacing.y));
  frame.start = ImVec2(window->DC.CursorPos.x + kOuterLeft, window->DC.CursorPos.y);
  frame.right = window->ContentRegionRect.Max.x - kOuterRight;
  frame.saved_work_max = window->WorkRect.Max.x;
  frame.saved_content_max = window->ContentRegionRect.Max.x;
  body_frames().push_back(frame);
  // The frame's height is known only once the rows are laid out, so they go to channel 1 and
  // channel 0 is kept for the background. Dear ImGui does not nest splits on one draw list, so a
  // body cannot hold another body in the same window.
  window->DrawList->ChannelsSplit(2);
  window->DrawList->ChannelsSetCurrent(1);
  // The rows see the frame's inner width as the space available to them.
  window->WorkRect.Max.x = frame.right - kInnerRight;
  window->ContentRegionRect.Max.x = frame.right - kInnerRight;
  // The rows start 13 points in, 5 outside the frame and 8 inside it, which mirrors the right-hand
  // side set above.
  ImGui::Indent(kOuterLeft + kInnerLeft);
  ImGui::Dummy(ImVec2(0, kInnerTop - ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
}

void fx_body_end() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::EndGroup();
  const BodyFrame frame = body_frames().back();
  body_frames().pop_back();
  // The group's rectangle spans all the rows and must be read before another item replaces it as
  // the last one.
  const float bottom = ImGui::GetItemRectMax().y + kInnerBottom;
  ImGui::Unindent(kOuterLeft + kInnerLeft);
  window->WorkRect.Max.x = frame.saved_work_max;
  window->ContentRegionRect.Max.x = frame.saved_content_max;
  window->DrawList->ChannelsSetCurrent(0);
  const ImRect box(frame.start, ImVec2(frame.right, bottom));
  window->DrawList->AddRectFilled(box.Min, box.Max, palette_colour(0).packed(), 6.0f);
  stroke_rect(*window->DrawList, box, linear_multiply(palette_colour(15), 0.75f).packed(), 6.0f, 1.0f,
              StrokeKind::Inside);
  window->DrawList->ChannelsMerge();
  // The frame's bottom edge is where the next item starts.
  ImGui::SetCursorScreenPos(ImVec2(window->DC.CursorPos.x, bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

FxFadedRows::FxFadedRows(bool disabled) : disabled_(disabled) {
  if (!disabled_) return;
  // An index and not a pointer, since the vertex buffer may move as it grows. The same window must
  // be current again when the destructor runs.
  first_vertex_ = ImGui::GetWindowDrawList()->VtxBuffer.Size;
  // The toolkit's own fading is replaced by one over every vertex drawn, so that painted parts fade too.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  ImGui::BeginDisabled(true);
}

FxFadedRows::~FxFadedRows() {
  if (!disabled_) return;
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Read after the pop, which brings back the toolkit's own value; before it this would be 1 and
  // nothing would fade.
  const float factor = ImGui::GetStyle().DisabledAlpha;
  for (int i = first_vertex_; i < dl.VtxBuffer.Size; ++i) {
    ImU32& c = dl.VtxBuffer[i].col;
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Adding 0.5 before the cut to an integer rounds to the nearest: 100 at a factor of 0.504
      // gives 50.9 and is stored as 50. At a factor of 1, 255 becomes 255.5, which the cap brings
      // back to 255.
      const float v = static_cast<float>((c >> shift) & 0xFF) * factor + 0.5f;
      out |= static_cast<ImU32>(v > 255 ? 255 : v) << shift;
    }
    c = out;
  }
}

}  // namespace qlr
