/*
 * Draws one envelope as an editable curve with six drag handles and a row of knobs, and writes the
 * edits to the host. env_panel copies the seven base values out of the parameters, lets the graph
 * change that copy in place, then sends a gesture for those that differ. The graph is laid out
 * from eased copies of the values, so a change from elsewhere glides into view, while the handles
 * edit the true values.
 */
#include "gui/modfx/mod_env_page.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/knob_cells.hpp"
#include "gui/widgets/mod_drag.hpp"

namespace qlr {

namespace {

constexpr float kEnvAnimationSeconds = 0.22f;
constexpr float kGraphHeight = 84.0f;

ImVec2 vec(GraphPoint p) { return ImVec2(p.x, p.y); }

// The hit area is 11 by 11 points around the centre, larger than the painted mark, whose radius is
// at most 4, so a small handle is still easy to grab. The id is hashed with the current ID stack,
// so the envelope's own ID must be pushed first.
Response handle_at(const char* id, GraphPoint centre) {
  const ImRect rect(ImVec2(centre.x - 5.5f, centre.y - 5.5f), ImVec2(centre.x + 5.5f, centre.y + 5.5f));
  return sense_rect(ImGui::GetID(id), rect);
}

void paint_main_handle(ImDrawList& dl, GraphPoint c, bool hot, Rgba8 colour) {
  const float r = hot ? 4.0f : 3.2f;
  dl.AddCircleFilled(vec(c), r, u32_of(hot ? palette_colour(10) : colour), 16);
  dl.AddCircle(vec(c), r, IM_COL32(0, 0, 0, 160), 16, 1.0f);
}

void paint_curve_handle(ImDrawList& dl, GraphPoint c, bool hot, Rgba8 colour) {
  const float h = hot ? 3.4f : 2.6f;
  const ImVec2 a(c.x, c.y - h), b(c.x + h, c.y), d(c.x, c.y + h), e(c.x - h, c.y);
  dl.AddQuadFilled(a, b, d, e, u32_of(hot ? palette_colour(10) : linear_multiply(colour, 0.8f)));
  dl.AddQuad(a, b, d, e, IM_COL32(0, 0, 0, 160), 0.8f);
}

}  // namespace

// The layout is fixed before the handles are sensed, so a time dragged in this frame moves its
// handle in the next one. The height of the decay and sustain handle is the exception: it is read
// from v again when the handle is painted.
bool env_graph_editor(GuiContext& gui, std::string_view id_base, EnvValues& v, Rgba8 colour, bool stage_present,
                      float stage_position) {
  // Both ends are passed because a string_view need not end in a zero byte.
  ImGui::PushID(id_base.data(), id_base.data() + id_base.size());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + width, window->DC.CursorPos.y + kGraphHeight));
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, ImGui::GetID("graph"));
  report_item(gui, std::string(id_base) + "_graph", rect);
  const ImGuiID base_id = ImGui::GetID("handles");
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // Is one of our handles being dragged (from last frame's active id)? Then the drawing follows at once.
  bool dragging = false;
  // These names must match the ids given to handle_at below and be hashed under the same pushed
  // ID. A handle left out of the list would trail the mouse by the easing time.
  for (const char* h : {"a", "ds", "r", "ca", "cd", "cr"}) dragging = dragging || g.ActiveId == ImGui::GetID(h);
  const float seconds = dragging ? 0.0f : kEnvAnimationSeconds;
  // The key is mixed with base_id, which depends on id_base, so two envelopes do not share easing
  // state.
  const auto anim = [&](const char* key, float target) {
    return animate_value(gui, temp_key(base_id, key), target, seconds);
  };
  EnvValues shown{anim("a", v.attack), anim("d", v.decay),   anim("s", v.sustain), anim("r", v.release),
                  anim("ca", v.curve_a), anim("cd", v.curve_d), anim("cr", v.curve_r)};
  const EnvLayout l = env_layout(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, shown);
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(rect.Min, rect.Max, IM_COL32(0, 0, 0, 80), 3.0f);
  dl.AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f),
             u32_of(palette_colour(15)), 3.0f, 0, 1.0f);
  const auto outline = env_outline(l, shown);
  const ImU32 fill = u32_of(linear_multiply(colour, 0.1f));
  // Neighbouring quads share their edges: feathered edges would draw a seam line at each one.
  const ImDrawListFlags flags = dl.Flags;
  dl.Flags &= ~ImDrawListFlags_AntiAliasedFill;
  for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
    const ImVec2 a = vec(outline[i]), b = vec(outline[i + 1]);
    dl.AddQuadFilled(a, b, ImVec2(b.x, l.yb), ImVec2(a.x, l.yb), fill);
  }
  // The window's other drawing uses the same list, so the saved flags go back before the dot and
  // the handles are filled.
  dl.Flags = flags;
  std::array<ImVec2, kEnvOutlinePoints> path{};
  for (std::size_t i = 0; i < outline.size(); ++i) path[i] = vec(outline[i]);
  dl.AddPolyline(path.data(), static_cast<int>(path.size()), u32_of(colour), 0, 1.6f);
  // The live dot: drawn segment widths, current sustain and curves.
  GraphPoint dot;
  EnvValues live = v;
  if (stage_present && env_stage_point(l, live, stage_position, dot)) {
    dl.AddCircleFilled(vec(dot), 4.4f, u32_of(linear_multiply(colour, 0.3f)), 16);
    dl.AddCircleFilled(vec(dot), 2.5f, u32_of(colour), 16);
  }
  const ImGuiIO& io = ImGui::GetIO();
  // The speed applies to the three time drags only; sustain is scaled by the graph's height and
  // the curves take the plain vertical movement.
  const float speed = env_time_speed(io.KeyCtrl || io.KeySuper, io.KeyShift);
  bool changed = false;
  bool any_hot = false;
  const auto drag = [&](const Response& r) {
    any_hot = any_hot || r.hot();
    if (r.dragged) changed = true;
    return r.dragged ? r.drag_delta : ImVec2(0, 0);
  };
  {
    const Response r = handle_at("a", {l.xa, l.top});
    const ImVec2 d = drag(r);
    if (r.dragged) v.attack = env_dragged_time(v.attack, d.x, speed);
    paint_main_handle(dl, {l.xa, l.top}, r.hot(), colour);
    report_item(gui, std::string(id_base) + "_a", r.rect);
  }
  {
    // One handle edits two parameters: horizontal movement changes decay, vertical movement
    // changes sustain.
    const Response r = handle_at("ds", {l.xd, l.y_of(v.sustain)});
    const ImVec2 d = drag(r);
    if (r.dragged) {
      v.decay = env_dragged_time(v.decay, d.x, speed);
      v.sustain = env_dragged_sustain(v.sustain, d.y, l.height);
    }
    paint_main_handle(dl, {l.xd, l.y_of(v.sustain)}, r.hot(), colour);
    report_item(gui, std::string(id_base) + "_ds", r.rect);
  }
  {
    const Response r = handle_at("r", {l.xr, l.yb});
    const ImVec2 d = drag(r);
    if (r.dragged) v.release = env_dragged_time(v.release, d.x, speed);
    paint_main_handle(dl, {l.xr, l.yb}, r.hot(), colour);
    report_item(gui, std::string(id_base) + "_r", r.rect);
  }
  const std::array<const char*, 3> curve_ids{"ca", "cd", "cr"};
  const std::array<float*, 3> curves{&v.curve_a, &v.curve_d, &v.curve_r};
  for (int s = 0; s < 3; ++s) {
    const GraphPoint at = env_curve_handle(l, v, s);
    const Response r = handle_at(curve_ids[s], at);
    const ImVec2 d = drag(r);
    // Index 1 is the decay curve, which takes the vertical drag with the opposite sign to attack
    // and release.
    if (r.dragged) *curves[s] = env_dragged_curve(*curves[s], d.y, s == 1 ? -1.0f : 1.0f);
    paint_curve_handle(dl, at, r.hot(), colour);
  }
  if (any_hot) gui.request_pointer(platform::PointerShape::Grab);
  ImGui::PopID();
  return changed;
}

// The order of params must match the members of EnvValues, since values are copied by position in
// both directions. The first four must also match the knob captions.
void env_panel(GuiContext& gui, std::uint8_t env_index, bool enabled, const EnvParamRefs& params,
               framework::ParamGestures& gestures, Rgba8 colour, float stage_position, std::uint8_t source) {
  if (!enabled) ImGui::BeginDisabled();
  std::array<float, 7> before{};
  // Unmodulated values are taken, so a drag edits the parameter's own setting and does not write
  // modulation into it.
  for (std::size_t i = 0; i < params.size(); ++i) before[i] = params[i]->unmodulated_value();
  EnvValues v{before[0], before[1], before[2], before[3], before[4], before[5], before[6]};
  const std::string id_base = "env" + std::to_string(env_index + 1);
  if (env_graph_editor(gui, id_base, v, colour, true, stage_position)) {
    const std::array<float, 7> after{v.attack, v.decay, v.sustain, v.release, v.curve_a, v.curve_d, v.curve_r};
    for (std::size_t i = 0; i < params.size(); ++i) {
      // A drag reports a change for the whole envelope, so each value is compared with its copy.
      // Dragging attack from 0.10 to 0.12 sends one gesture, not seven.
      if (std::fabs(after[i] - before[i]) > std::numeric_limits<float>::epsilon()) {
        gestures.set_in_one_gesture(*params[i], params[i]->preview_normalized(after[i]));
      }
    }
  }
  add_space(4);
  static constexpr std::array<std::string_view, 4> kCaptions{"ATTACK", "DECAY", "SUSTAIN", "RELEASE"};
  // Only the first four parameters get a knob; on this panel the curves are edited through the
  // graph.
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    knob_cell(gui, kCaptions[i], *params[i], gestures);
    ImGui::PopID();
  }
  add_space(6);
  if (env_index == 0) label(gui, "Hard-wired to the oscillator volume (fixed).", 8.5f, palette_colour(14));
  mod_drag_handle(gui, source);
  if (!enabled) ImGui::EndDisabled();
}

}  // namespace qlr
