/*
 * Draws the four oscillators as nodes with a thread from leader to follower, and turns clicks and
 * drags on them into link edits. Edits go through Apply as quick changes, while the drag, the
 * flash, the springs, the selection and the open editor are kept in GuiState between frames. In a
 * frame, nexus_node_view steps the springs, reads the input, paints, and then hosts the link
 * editor in a window of its own. The binaural page edits the same follow settings for the selected
 * oscillator, and follow_pages_host stacks the two pages.
 */
#include "gui/modfx/nexus_view.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "engine/quick_change.hpp"
#include "gui/canvas/option_headings.hpp"
#include "gui/modfx/nexus_rules.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"
#include "tuning/osc_frequency.hpp"

namespace qlr {

namespace {

using engine::QuickChange;
using engine::QuickKind;

constexpr float kViewHeight = 238.0f;
// Must equal the node radius in nexus_rules.cpp, or the threads would end short of the circles or
// inside them.
constexpr float kNode = 23.0f;
// A drop counts within this distance of a node's centre, 10 points beyond its edge, so a near miss
// still links.
constexpr float kCapture = 33.0f;
// The popup has 10 points of padding on each side, which is why the editor lays its content out in
// width - 20.
constexpr float kPopupWidth = 196.0f;

ImVec2 iv(NexusPoint p) { return ImVec2(p.x, p.y); }
Rgba8 pal(int s, float f = 1.0f) { return f == 1.0f ? palette_colour(s) : linear_multiply(palette_colour(s), f); }
ImU32 col(int s, float f = 1.0f) { return u32_of(pal(s, f)); }

// The palette slot of a mode. Thread, medallion and the node's pulsing ring all take their colour
// from here, so a link looks the same in all three places.
int mode_slot(FollowMode m) {
  switch (m) {
    case FollowMode::kMath: return 8;
    case FollowMode::kRatio: return 4;
    case FollowMode::kBwe: return 7;
    default: return 14;
  }
}

// Bundles what an edit needs, so that a call site gives only the oscillator and the change. It
// holds a reference to the state and is meant to live no longer than the function that builds it.
struct Apply {
  GuiState& state;
  core::EngineMessageSender* messages;
  bool fixed_mode, meta_editing;
  void operator()(std::size_t osc, const QuickChange& change) const {
    // Without a message sender an edit is dropped altogether, so the controls can be drawn but
    // change nothing.
    if (messages) apply_gui_quick_change(state, osc, change, *messages, fixed_mode, meta_editing);
  }
};

// The mask keeps the result within 0..3 whatever is stored, so it can index the oscillators
// directly; a stored 5 gives 1.
std::uint8_t selected_osc(const GuiState& state) { return static_cast<std::uint8_t>(state.drawer_osc & 3u); }

// Asking for the oscillator whose editor is open closes it; asking for another one moves the
// editor there.
void toggle_editor(GuiState& state, std::uint8_t osc) {
  if (state.nexus_editor_osc == osc) {
    state.nexus_editor_osc.reset();
  } else {
    state.nexus_editor_osc = osc;
  }
}

// Registers a square hit area around c, with half as the distance from the centre to each side.
// Name and index together form the ID, so nodes and medallions with the same index stay apart. The
// order of the calls decides which area gets a press where they overlap.
Response sense_square(const char* name, int index, NexusPoint c, float half) {
  ImGui::PushID(name);
  ImGui::PushID(index);
  const ImGuiID id = ImGui::GetID("hit");
  ImGui::PopID();
  ImGui::PopID();
  return sense_rect(id, ImRect(ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half)));
}

void centred(GuiContext& gui, ImDrawList& dl, float size, ImVec2 at, Rgba8 colour, std::string_view text) {
  draw_text_centred(gui, dl, kProportional, size, at, colour, text);
}

// a is the follower's index, k the brightness of the line and now the time in seconds that drives
// the beads and the flash. An active link is drawn as a glowing line with moving beads, a dormant
// one as dashes; both get the arrowhead.
void paint_thread(GuiContext& gui, ImDrawList& dl, GuiState& state, std::uint8_t a, const ThreadGeometry& g,
                  const FollowConfig& follow, float k, double now) {
  const int slot = mode_slot(follow.mode);
  if (follow.mode != FollowMode::kNone) {
    std::array<ImVec2, 31> pts{};
    for (int i = 0; i <= 30; ++i) pts[static_cast<std::size_t>(i)] = iv(thread_point(g, static_cast<float>(i) / 30.0f));
    // A wide, faint line under a narrow, bright one gives the glow.
    dl.AddPolyline(pts.data(), 31, col(slot, 0.14f), 0, 3.5f);
    dl.AddPolyline(pts.data(), 31, col(slot, k), 0, 1.4f);
    for (int q = 0; q < 3; ++q) {
      // Three beads, a third of the curve apart, run from leader to follower in 1 / 0.22, or about
      // 4.5 seconds. Taking off the whole part wraps them round: for q = 2 at 2 s, 0.667 + 0.44 =
      // 1.107 becomes 0.107. The sum is kept in double so that the motion stays smooth when the
      // time grows large.
      const double raw = q / 3.0 + 0.22 * now;
      const float t = static_cast<float>(raw - std::floor(raw));
      // The beads are brightest in the middle of the thread and fade to 0.35 at its ends, which
      // hides the jump when one wraps round.
      dl.AddCircleFilled(iv(thread_point(g, t)), 1.8f, col(5, std::sin(std::numbers::pi_v<float> * t) + 0.35f), 8);
    }
  } else {
    // Twelve dashes: the curve is cut into 24 pieces and every second one is drawn, starting at
    // the leader.
    for (int m = 1; m <= 23; m += 2) {
      dl.AddLine(iv(thread_point(g, (m - 1) / 24.0f)), iv(thread_point(g, m / 24.0f)), col(slot, 0.5f), 1.0f);
    }
  }
  // Arrowhead into the follower.
  const NexusPoint a0 = thread_point(g, 0.88f), a1 = thread_point(g, 0.97f);
  // The direction is taken between two points near the end of the curve, so the arrowhead turns
  // with the swinging thread. The floor avoids a division by zero.
  const float len = std::max(std::hypot(a1.x - a0.x, a1.y - a0.y), 1e-6f);
  const ImVec2 v((a1.x - a0.x) / len, (a1.y - a0.y) / len);
  // The tip reaches 1.5 points past the thread's end, and the head is 9 points long and 11 wide.
  const ImVec2 tip(g.p3.x + 1.5f * v.x, g.p3.y + 1.5f * v.y);
  const ImVec2 base(tip.x - 9 * v.x, tip.y - 9 * v.y);
  const ImVec2 w(-v.y * 5.5f, v.x * 5.5f);
  dl.AddTriangleFilled(tip, ImVec2(base.x + w.x, base.y + w.y), ImVec2(base.x - w.x, base.y - w.y), col(5, 0.95f));
  dl.AddTriangle(tip, ImVec2(base.x + w.x, base.y + w.y), ImVec2(base.x - w.x, base.y - w.y), IM_COL32(20, 14, 6, 255),
                 1.0f);
  // The link-made flash.
  if (state.nexus_flash && state.nexus_flash->first == a) {
    // The flash runs the length of the thread in 0.8 seconds, so 0.4 seconds after the link was
    // made p is 0.5 and the dot is halfway. Painting is also what ends it: once p reaches 1 the
    // entry is cleared, and the flash no longer asks for frames.
    const float p = static_cast<float>((now - state.nexus_flash->second) / 0.8);
    if (p >= 1.0f) {
      state.nexus_flash.reset();
    } else {
      dl.AddCircleFilled(iv(thread_point(g, p)), 3.2f, col(5, 1.0f - 0.6f * p), 12);
      // A tail of four dots follows at steps of 0.05 along the curve, shrinking from 2.0 to 0.8
      // points in radius and fading as the flash nears its end.
      for (int m = 1; m <= 4; ++m) {
        dl.AddCircleFilled(iv(thread_point(g, p - 0.05f * m)), 2.4f - 0.4f * m, col(5, (1.0f - 0.2f * m) * (1.0f - p)), 10);
      }
    }
  }
  (void)gui;
}

void paint_medallion(GuiContext& gui, ImDrawList& dl, NexusPoint m, const FollowConfig& follow, bool highlighted) {
  const int slot = mode_slot(follow.mode);
  dl.AddCircleFilled(iv(m), 9.0f, col(3), 20);
  dl.AddCircle(iv(m), 9.0f, highlighted ? col(slot) : col(slot, 0.8f), 20, highlighted ? 1.6f : 1.0f);
  // A ratio can take up to five characters, as in 99:99, so it gets a smaller size than the single
  // signs of the other modes.
  centred(gui, dl, follow.mode == FollowMode::kRatio ? 7.5f : 10.0f, iv(m), pal(13), nexus_medallion_glyph(follow));
}

}  // namespace

// The bar is inverted, so a long bar means little roughness. A roughness of 0.2 on a bar 150
// points wide fills 120 of them, in a colour one fifth of the way from teal to orange. Input
// outside 0..1 is clamped first.
void roughness_bar(GuiContext& gui, float roughness) {
  const float r = safe_clamp(roughness, 0.0f, 1.0f);
  ImGui::AlignTextToFramePadding();
  label(gui, "CONSONANTIA", 7.5f, pal(14));
  ImGui::SameLine();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float w = std::min(ImGui::GetContentRegionAvail().x, 150.0f);
  // Taken before Dummy moves the cursor. The bar is 6 points high and starts 4 points down, inside
  // the 14 points that Dummy reserves for it.
  const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + 4);
  ImGui::Dummy(ImVec2(w, 14));
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(at, ImVec2(at.x + w, at.y + 6), col(14, 0.12f), 2.0f);
  const Rgba8 t = pal(7), o = pal(8);
  const auto rgb = roughness_bar_rgb({t.r, t.g, t.b}, {o.r, o.g, o.b}, r);
  // Skipped when the roughness is 1, which leaves just the faint track.
  if ((1.0f - r) * w > 0.0f) dl.AddRectFilled(at, ImVec2(at.x + (1.0f - r) * w, at.y + 6), IM_COL32(rgb[0], rgb[1], rgb[2], 255), 2.0f);
}

// Draws the content of the popup for oscillator e; the caller has opened the window. Without a
// link only a split of the oscillator's own frequency can be edited, so the title, the choice of
// modes and the bottom button change with has_link. target is used for the title alone, and only
// when has_link is true.
void nexus_link_editor(GuiContext& gui, float width, GuiState& state, std::uint8_t e, bool has_link,
                       std::int32_t target, core::EngineMessageSender* messages, bool fixed_mode, bool meta_editing) {
  const Apply apply{state, messages, fixed_mode, meta_editing};
  // A copy, so that an edit made by one control does not change what the later ones draw in the
  // same frame.
  const FollowConfig f = state.working_osc[e].follow;
  ImGui::PushItemWidth(width - 20);
  ImGui::PushID("nexus_link_editor");
  {
    std::string header = has_link ? "LINK  OSC " + std::to_string(e + 1) + " \u27f5 OSC " + std::to_string(target + 1)
                                  : "BINAURAL  OSC " + std::to_string(e + 1);
    ImGui::AlignTextToFramePadding();
    label(gui, header, 9.5f, pal(4));
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - 20 - 6));
    // Clears only the state. The rest of the editor is still drawn in this frame, which works
    // because e was passed by value. The part after ## is not shown but keeps this button's ID
    // apart from the other cross in the editor.
    if (ImGui::SmallButton("\u2715##close")) state.nexus_editor_osc.reset();
    report_item(gui, "link_close", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  add_space(2);
  {
    struct ModeChip {
      const char* text;
      FollowMode mode;
    };
    const std::array<ModeChip, 4> chips{{{"None", FollowMode::kNone},
                                         {"Math", FollowMode::kMath},
                                         {"Ratio", FollowMode::kRatio},
                                         {"BWE", FollowMode::kBwe}}};
    bool first = true;
    for (const ModeChip& c : chips) {
      // Math and ratio work on a leader's frequency, so they are not offered when there is no
      // leader.
      if (!has_link && (c.mode == FollowMode::kMath || c.mode == FollowMode::kRatio)) continue;
      if (!first) ImGui::SameLine();
      first = false;
      ImGui::PushID(c.text);
      const Response r = hint_label(gui, c.text, f.mode == c.mode, pal(4));
      ImGui::PopID();
      report_item(gui, std::string("link_mode_") + c.text, r.rect);
      if (r.clicked) apply(e, QuickChange::of_small(QuickKind::kFollowMode, static_cast<std::uint8_t>(c.mode)));
    }
  }
  add_space(4);
  // Goes by the copy taken at the top, so after a click on another mode its controls appear in the
  // next frame.
  switch (f.mode) {
    case FollowMode::kNone:
      wrapped_label(gui, "Dormant \u2014 the thread rests, OSC uses its own frequency.", 8.5f, pal(14), width - 20);
      break;
    case FollowMode::kMath: {
      static constexpr std::array<const char*, 4> kOps{"+", "\u2212", "\u00d7", "\u00f7"};
      // The index stands for the operation, both in the comparison and in the cast below, so the
      // order of the signs must match the values of MathOp.
      for (std::size_t i = 0; i < kOps.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        const Response r = hint_label(gui, kOps[i], static_cast<std::size_t>(f.math_op) == i, pal(8));
        ImGui::PopID();
        // Operation and constant travel in one change, so the constant is sent along unchanged
        // when only the operation is picked, and the other way round further down.
        if (r.clicked) apply(e, QuickChange::of_math(static_cast<MathOp>(i), f.math_constant));
      }
      double constant = f.math_constant;
      ImGui::SetNextItemWidth(52);
      const bool typed = ImGui::DragScalar("##constant", ImGuiDataType_Double, &constant, 1.0f);
      report_item(gui, "link_constant", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      // Sends nothing when the field was not touched or holds NaN or infinity.
      if (typed && std::isfinite(constant)) apply(e, QuickChange::of_math(f.math_op, constant));
      break;
    }
    case FollowMode::kRatio: {
      // Capped before the cast, because a large unsigned value could turn negative as an int. A
      // stored 1200 is shown as 999, but it is not written back until the user changes something.
      int num = static_cast<int>(std::min<std::uint32_t>(f.ratio_num, 999));
      int den = static_cast<int>(std::min<std::uint32_t>(f.ratio_den, 999));
      ImGui::SetNextItemWidth(34);
      bool changed = ImGui::DragInt("##num", &num, 0.25f, 1, 999, "%d", ImGuiSliderFlags_AlwaysClamp);
      report_item(gui, "link_num", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      label(gui, ":", 10.0f, pal(14));
      ImGui::SameLine();
      ImGui::SetNextItemWidth(34);
      // The call must stand to the left of the ||. The other way round, a change to the numerator
      // would skip the call, and the denominator's field would be missing for that frame.
      changed = ImGui::DragInt("##den", &den, 0.25f, 1, 999, "%d", ImGuiSliderFlags_AlwaysClamp) || changed;
      report_item(gui, "link_den", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      ImGui::SameLine();
      const Response swap = hint_label(gui, "\u21c4", false, pal(8));
      // Lifts a stored 0 to 1 even when neither field was touched, so the swap and the text below
      // work with valid parts.
      num = safe_clamp(num, 1, 999);
      den = safe_clamp(den, 1, 999);
      if (changed) apply(e, QuickChange::of_ratio(static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)));
      // Sends the parts in reverse, so 3:2 becomes 2:3. The local values stay as they are, and the
      // text below still shows the old ratio in this frame.
      if (swap.clicked) apply(e, QuickChange::of_ratio(static_cast<std::uint32_t>(den), static_cast<std::uint32_t>(num)));
      label(gui, ratio_value_text(static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)), 8.5f, pal(7));
      break;
    }
    case FollowMode::kBwe: {
      float delta = f.bwe_delta_hz;
      ImGui::AlignTextToFramePadding();
      label(gui, "\u0394f", 9.5f, pal(14));
      ImGui::SameLine();
      // Leaves 50 points on the line for the caption before the slider and the button after it.
      ImGui::SetNextItemWidth(width - 20 - 50);
      // A typed value is held to the slider's range, as on the binaural page.
      const bool moved = ImGui::SliderFloat("##bwe", &delta, 0.5f, 30.0f, "%.2f Hz", ImGuiSliderFlags_AlwaysClamp);
      report_item(gui, "link_delta", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      if (moved && std::isfinite(delta)) apply(e, QuickChange::of_float(QuickKind::kBweDelta, delta));
      ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(pal(6)));
      const bool remove = ImGui::SmallButton("\u2715##beat");
      ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) show_tooltip(gui, "Remove the beat (the thread goes dormant)");
      // Changes the mode and leaves the target alone, so a thread to a leader stays in view as a
      // dormant one. UNLINK below clears both.
      if (remove) apply(e, QuickChange::of_small(QuickKind::kFollowMode, 0));
      // The note appears within 0.3 Hz of 7.83, so at 8.0 but not at 8.2, and follows the slider
      // in the same frame.
      if (std::fabs(delta - 7.83f) < 0.3f) {
        label(gui, "Schumann resonance \u00b7 7.83 Hz \u2014 theta beating.", 8.0f, pal(4, 0.8f));
      }
      break;
    }
  }
  add_space(4);
  const Response bottom = hint_label(gui, has_link ? "UNLINK" : "REMOVE BEAT", false, pal(6));
  report_item(gui, "link_unlink", bottom.rect);
  if (bottom.clicked) {
    // Takes two changes: the first stops the rule, and the second sets the target to -1, which
    // thread_leader reads as no leader. The editor then closes, as there is nothing left to edit.
    apply(e, QuickChange::of_small(QuickKind::kFollowMode, 0));
    apply(e, QuickChange::of_int(QuickKind::kFollowTarget, -1));
    state.nexus_editor_osc.reset();
  }
  ImGui::PopID();
  ImGui::PopItemWidth();
}

// Handles input before painting: springs, hit areas, node actions, the background click, and only
// then threads, nodes, popup and summary lines. A pluck, a drag or a change of selection therefore
// shows in the frame in which it happens. Keep this order when adding steps, since the later ones
// read state that the earlier ones write.
void nexus_node_view(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                     bool meta_editing) {
  const Apply apply{state, messages, fixed_mode, meta_editing};
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  const ImRect R(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + w, window->DC.CursorPos.y + kViewHeight));
  // Reserves the whole view in the layout at once. What lies inside is placed by absolute
  // coordinates and does not move the cursor.
  ImGui::ItemSize(R.GetSize());
  report_item(gui, "nexus_view", R);
  ImDrawList& dl = *window->DrawList;
  // Lets rings and halos reach 6 points past the view before they are cut off.
  dl.PushClipRect(ImVec2(R.Min.x - 6, R.Min.y - 6), ImVec2(R.Max.x + 6, R.Max.y + 6), true);
  const ImGuiIO& io = ImGui::GetIO();
  const double now = gui.time();
  const float excitation = state.field_excitation;
  // 2. Springs.
  for (auto& [offset, velocity] : state.nexus_springs) {
    ThreadSpring s{offset, velocity};
    // Springs are stored as plain pairs, so they are copied into a ThreadSpring and back. This is
    // the one place where they advance, once a frame; stepping them again elsewhere would double
    // their speed.
    step_thread_spring(s, io.DeltaTime);
    offset = s.offset;
    velocity = s.velocity;
  }
  // 3. Centres and frequencies.
  const float x0 = R.Min.x, y0 = R.Min.y, h = kViewHeight;
  // Two columns and two rows. In a view 400 points wide the columns lie at 100 and 300, and the
  // rows at about 48 and 152 of the 238 points of height. The space below the lower row holds the
  // frequency texts, 32 points under each centre.
  const std::array<NexusPoint, 4> centre{{{x0 + 0.25f * w, y0 + 0.20f * h},
                                          {x0 + 0.75f * w, y0 + 0.20f * h},
                                          {x0 + 0.25f * w, y0 + 0.64f * h},
                                          {x0 + 0.75f * w, y0 + 0.64f * h}}};
  const NexusPoint view_centre{R.GetCenter().x, R.GetCenter().y};
  // Filled before any input is handled, so an edit made in this frame changes the frequencies
  // shown from the next frame on.
  std::array<OscFrequency, 4> freq{};
  // In FIXED every key plays key 69's frequency: the dials say what sounds.
  const std::uint8_t key = fixed_mode ? 69 : std::min<std::uint8_t>(state.selected_key, 127);
  for (std::size_t i = 0; i < 4; ++i)
    freq[i] = osc_frequency_for_key(state.working_osc, state.patch.tuning, key, i);
  // 4–5. Nodes.
  std::array<Response, 4> node{};
  for (int i = 0; i < 4; ++i) {
    node[i] = sense_square("nexus_node", i, centre[i], kNode);
    report_item(gui, "nexus_node_" + std::to_string(i + 1), node[i].rect);
  }
  // The medallions' hit areas, and then the view's own area: the toolkit gives a press to the first
  // item registered under the pointer, so nodes and medallions come before the background.
  std::array<std::optional<Response>, 4> medallion_hit{};
  for (std::uint8_t a = 0; a < 4; ++a) {
    const std::optional<std::size_t> b = thread_leader(state.working_osc, a);
    if (!b) continue;
    // Uses the current swing, so the hit area moves along with the medallion as the thread swings.
    const ThreadGeometry g = thread_geometry(centre[a], centre[*b], view_centre, state.nexus_springs[a].first);
    medallion_hit[a] = sense_square("nexus_med", a, thread_point(g, 0.5f), 9.0f);
  }
  const Response view = sense_rect(ImGui::GetID("nexus_view"), R);
  // ImGui marks the mouse position as invalid when there is no pointer to follow; a drag that ends
  // then makes no link.
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  const NexusPoint pointer{io.MousePos.x, io.MousePos.y};
  for (std::uint8_t i = 0; i < 4; ++i) {
    const Response& r = node[i];
    if (r.clicked) {
      state.drawer_osc = i;
      // Selection happens on every click, while the editor opens only for an oscillator that has a
      // link or a split to edit.
      if (osc_can_open_link_editor(state.working_osc[i])) toggle_editor(state, i);
    }
    if (r.drag_started) {
      state.nexus_drag_from = i;
      // Closes the popup so that it does not cover the nodes that the thread may be dropped on.
      state.nexus_editor_osc.reset();
    }
    // The end of a drag is seen in two ways: the response reports it, or the button is up while a
    // drag from this node is still recorded. The second catches a release that the response did
    // not report, which would otherwise leave the preview hanging at the pointer.
    if ((r.drag_stopped || (state.nexus_drag_from == i && !io.MouseDown[0])) && state.nexus_drag_from == i) {
      if (pointer_known) {
        for (std::uint8_t j = 0; j < 4; ++j) {
          if (j == i || std::hypot(centre[j].x - pointer.x, centre[j].y - pointer.y) > kCapture) continue;
          // i is the node that was grabbed and becomes the follower; j is the one under the
          // pointer and becomes the leader. A link that would close a loop is dropped without any
          // change.
          if (!link_closes_loop(state.working_osc, i, j)) {
            apply(i, QuickChange::of_int(QuickKind::kFollowTarget, j));
            // A link without a rule would be dormant, so it starts as a ratio of 1:1, in unison
            // with its leader. The ratio is sent before the mode, so the rule has its numbers when
            // it takes effect. A rule that is already set is kept.
            if (state.working_osc[i].follow.mode == FollowMode::kNone) {
              apply(i, QuickChange::of_ratio(1, 1));
              apply(i, QuickChange::of_small(QuickKind::kFollowMode, static_cast<std::uint8_t>(FollowMode::kRatio)));
            }
            // A new link opens its editor straight away, starts the flash and becomes the
            // selection.
            state.nexus_editor_osc = i;
            state.nexus_flash = std::make_pair(i, now);
            state.drawer_osc = i;
          }
          // The first node within reach settles the drop, whether the link was made or refused.
          break;
        }
      }
      // Runs for a drop on empty space too, so the drag always ends here.
      state.nexus_drag_from.reset();
    }
    if (r.hovered && !state.nexus_drag_from) gui.request_pointer(platform::PointerShape::Grab);
  }
  if (state.nexus_drag_from) gui.request_pointer(platform::PointerShape::Grabbing);
  // 6. A click on the background: pluck the nearest thread, or close the editor.
  if (view.clicked) {
    // Samples 21 points on each thread and keeps the closest one nearer than 9 points to the
    // pointer. best shrinks with each find, so the nearest thread wins and, at equal distance, the
    // earlier one. The t of that point goes into the pluck, which makes a thread answer more
    // strongly in its middle.
    std::optional<std::pair<std::uint8_t, float>> hit;
    if (view.interact_pointer) {
      float best = 9.0f;
      for (std::uint8_t a = 0; a < 4; ++a) {
        const std::optional<std::size_t> b = thread_leader(state.working_osc, a);
        if (!b) continue;
        const ThreadGeometry g = thread_geometry(centre[a], centre[*b], view_centre, state.nexus_springs[a].first);
        for (int k = 0; k <= 20; ++k) {
          const NexusPoint p = thread_point(g, k / 20.0f);
          const float d = std::hypot(p.x - view.interact_pointer->x, p.y - view.interact_pointer->y);
          if (d < best) {
            best = d;
            hit = std::make_pair(a, k / 20.0f);
          }
        }
      }
    }
    if (hit) {
      ThreadSpring s{state.nexus_springs[hit->first].first, state.nexus_springs[hit->first].second};
      pluck_thread(s, hit->second);
      // A pluck changes the velocity only; the thread starts to move when the springs are stepped
      // in the next frame.
      state.nexus_springs[hit->first] = {s.offset, s.velocity};
      state.drawer_osc = hit->first;
    } else {
      // A click that meets no thread is taken as a click beside the popup and closes it.
      state.nexus_editor_osc.reset();
    }
  }
  // 7. Escape closes the editor.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) state.nexus_editor_osc.reset();
  // 8. Threads and medallions.
  const float k = 0.75f + 0.25f * std::min(excitation, 1.0f);
  // Remembers where the medallions were painted, so that the popup can be placed below the right
  // one.
  std::array<std::optional<NexusPoint>, 4> medallion{};
  for (std::uint8_t a = 0; a < 4; ++a) {
    const std::optional<std::size_t> b = thread_leader(state.working_osc, a);
    if (!b) continue;
    // Worked out afresh because a drop handled above may have changed the leaders since the hit
    // areas were registered.
    const ThreadGeometry g = thread_geometry(centre[a], centre[*b], view_centre, state.nexus_springs[a].first);
    const FollowConfig& follow = state.working_osc[a].follow;
    paint_thread(gui, dl, state, a, g, follow, k, now);
    const NexusPoint m = thread_point(g, 0.5f);
    // A link made in this very frame has no hit area yet and gets an empty response, so it cannot
    // be clicked before the next frame.
    const Response med = medallion_hit[a].value_or(Response{});
    report_item(gui, "nexus_med_" + std::to_string(a + 1), med.rect);
    if (med.clicked) {
      toggle_editor(state, a);
      state.drawer_osc = a;
      // Gives the thread a fixed push on each click, within the same limit of 260 that
      // pluck_thread keeps.
      state.nexus_springs[a].second = safe_clamp(state.nexus_springs[a].second + 95.0f, -260.0f, 260.0f);
    }
    if (med.hovered) gui.request_pointer(platform::PointerShape::Hand);
    paint_medallion(gui, dl, m, state.working_osc[a].follow, med.hovered || state.nexus_editor_osc == a);
    medallion[a] = m;
  }
  // 9. The drag preview.
  if (state.nexus_drag_from && pointer_known) {
    const std::uint8_t s = *state.nexus_drag_from;
    const NexusPoint S = centre[s];
    const float ul = std::max(std::hypot(pointer.x - S.x, pointer.y - S.y), 1e-6f);
    // The preview starts on the edge of the grabbed node: 23 points from its centre in the
    // direction of the pointer.
    const NexusPoint a{S.x + kNode * (pointer.x - S.x) / ul, S.y + kNode * (pointer.y - S.y) / ul};
    const NexusPoint d{pointer.x - a.x, pointer.y - a.y};
    const float dl_len = std::max(std::hypot(d.x, d.y), 1e-6f);
    NexusPoint n{-d.y / dl_len, d.x / dl_len};
    // Bows toward the middle of the view and uses the same sag as thread_geometry, so the preview
    // resembles the thread that the drop will make. It runs from the follower to the pointer,
    // though, the reverse of a finished thread.
    if (n.x * (view_centre.x - (a.x + d.x / 2)) + n.y * (view_centre.y - (a.y + d.y / 2)) < 0) n = {-n.x, -n.y};
    const float sag = safe_clamp(0.14f * dl_len, 8.0f, 22.0f);
    dl.AddBezierCubic(iv(a), ImVec2(a.x + 0.33f * d.x + sag * n.x, a.y + 0.33f * d.y + sag * n.y),
                      ImVec2(a.x + 0.66f * d.x + sag * n.x, a.y + 0.66f * d.y + sag * n.y), iv(pointer), col(5, 0.9f),
                      1.4f);
    dl.AddCircleFilled(iv(pointer), 3.0f, col(5), 10);
    // Swings between 0.45 and 0.75 about every 1.26 seconds, to mark the nodes that are not yet
    // within reach.
    const float drag_pulse = 0.45f + 0.3f * (0.5f + 0.5f * std::sin(5.0f * static_cast<float>(now)));
    for (std::uint8_t j = 0; j < 4; ++j) {
      if (j == s) continue;
      // The same test and the same distance as in the drop above, so the ring's colour tells
      // beforehand whether a release would link or be refused. Change both places together.
      const bool loop = link_closes_loop(state.working_osc, s, j);
      const bool near = std::hypot(centre[j].x - pointer.x, centre[j].y - pointer.y) <= kCapture;
      dl.AddCircle(iv(centre[j]), 27.0f, col(loop ? 11 : 5, near ? 1.0f : drag_pulse), 32, near ? 2.0f : 1.0f);
      if (near && loop) {
        centred(gui, dl, 8.0f, ImVec2(centre[j].x, centre[j].y - 35), pal(11), "loop \u2014 not allowed");
        report_item(gui, "nexus_loop_refused_" + std::to_string(j + 1),
                    ImRect(ImVec2(centre[j].x - 40, centre[j].y - 41), ImVec2(centre[j].x + 40, centre[j].y - 29)));
      }
    }
  }
  // 10. Nodes.
  const float pulse = 0.25f + 0.5f * (0.5f + 0.5f * std::sin(2.4f * static_cast<float>(now)));
  // The halo grows with the excitation from 0.1 to 0.26; values above 1 add nothing.
  const float g_base = 0.1f + 0.16f * std::min(excitation, 1.0f);
  // Looked up once for all four nodes. The selected key may have no entry of its own, in which
  // case this is end() and must not be dereferenced.
  const auto key_entry = state.patch.custom_keys.find(state.selected_key);
  for (std::uint8_t i = 0; i < 4; ++i) {
    const OscConfig& osc = state.working_osc[i];
    const ImVec2 N = iv(centre[i]);
    const float en = osc.enabled ? 1.0f : 0.35f;
    int accent = 4;
    // Marks an oscillator whose settings for the selected key differ from the patch's general
    // ones. The test for end() stands before the comparison that reads the entry.
    if (meta_editing && !fixed_mode && key_entry != state.patch.custom_keys.end() &&
        !osc_config_eq(key_entry->second[i], state.patch.quick[i])) {
      accent = 10;
    }
    const int mslot = mode_slot(osc.follow.mode);
    if (osc_has_link(osc)) dl.AddCircle(N, 28.5f, col(mslot, pulse), 40, 1.2f);
    // Hovering adds 0.12, and a disabled oscillator dims the whole halo to 35%.
    const float halo = ((node[i].hovered ? 0.12f : 0.0f) + g_base) * en;
    // Three discs with radii of 26, 30 and 34 and falling strength. They are drawn before the
    // node's own disc, which then covers their middle.
    for (int q = 0; q < 3; ++q) dl.AddCircleFilled(N, 26.0f + 4.0f * q, col(accent, (1.0f - 0.32f * q) * halo * 0.22f), 36);
    dl.AddCircleFilled(N, kNode, col(3), 36);
    dl.AddCircle(N, kNode, col(accent, en), 36, selected_osc(state) == i ? 1.8f : 1.2f);
    if (osc.follow.mode == FollowMode::kBwe) dl.AddCircle(N, 19.5f, col(7, 0.55f * en), 32, 0.8f);
    if (selected_osc(state) == i) dl.AddCircleFilled(ImVec2(N.x - 16, N.y - 16), 3.0f, col(8), 10);
    centred(gui, dl, 7.0f, ImVec2(N.x, N.y - 6.5f), pal(14, en), "OSC");
    centred(gui, dl, 15.0f, ImVec2(N.x, N.y + 4), pal(13, en), std::to_string(i + 1));
    centred(gui, dl, 8.5f, ImVec2(N.x, N.y + 32), pal(osc.follow.mode == FollowMode::kBwe ? 7 : 14, en),
            nexus_frequency_text(freq[i]));
    // Held back during a drag, where the tooltip would cover the preview and the target nodes.
    if (node[i].hovered && !state.nexus_drag_from) show_tooltip(gui, nexus_node_hover_text(osc, i));
  }
  dl.PopClipRect();
  // 11. The link editor popup: a fixed window, so that a click on a thread does not close it.
  if (state.nexus_editor_osc) {
    // Masked so that it can index the four oscillators.
    const std::uint8_t e = *state.nexus_editor_osc & 3u;
    const OscConfig& osc = state.working_osc[e];
    // The link or split may have gone while the editor was open, for instance by a choice of mode
    // within it, so this is checked anew each frame and the editor closes itself.
    if (!osc_can_open_link_editor(osc)) {
      state.nexus_editor_osc.reset();
    } else {
      // An oscillator that splits its own frequency has no thread and so no medallion; its popup
      // hangs from the node instead.
      const NexusPoint anchor = medallion[e].value_or(centre[e]);
      // Keeps the popup between the left and right edges of the view, centred on the anchor where
      // there is room.
      const float px = safe_clamp(anchor.x - kPopupWidth / 2, x0, x0 + w - kPopupWidth);
      // Opens 12 points below the anchor but starts no lower than 10 points above the view's
      // bottom edge.
      const float py = std::min(anchor.y + 12, y0 + h - 10);
      ImGui::SetNextWindowPos(ImVec2(px, py), ImGuiCond_Always);
      // The width is fixed, while a height of 0 lets ImGui fit the window to the content, which
      // differs between modes.
      ImGui::SetNextWindowSize(ImVec2(kPopupWidth, 0), ImGuiCond_Always);
      ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4_of(pal(1)));
      ImGui::PushStyleColor(ImGuiCol_Border, vec4_of(pal(4, 0.5f)));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
      if (ImGui::Begin("##nexus_link_editor", nullptr,
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing)) {
        // Repeated each frame, because a click in the main window would otherwise raise that
        // window above the popup.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        nexus_link_editor(gui, kPopupWidth, state, e, osc_has_link(osc), osc.follow.target, messages, fixed_mode,
                          meta_editing);
      }
      // ImGui requires End even when Begin returned false, so it stands outside the if. The pops
      // after it must match the three style variables and two colours pushed above.
      ImGui::End();
      ImGui::PopStyleVar(3);
      ImGui::PopStyleColor(2);
    }
  }
  // 12. Summary lines.
  add_space(2);
  // One line for each oscillator with a target within 0..3, dormant links included. The
  // frequencies are those worked out at the top of this frame.
  for (std::size_t r = 0; r < 4; ++r) {
    const std::int32_t t = state.working_osc[r].follow.target;
    if (t < 0 || t > 3) continue;
    label(gui, nexus_summary_line(r, static_cast<std::size_t>(t), state.working_osc[r].follow, freq[r]), 8.5f, pal(14));
  }
  // 13. Frames only while something moves.
  bool moving = state.nexus_flash.has_value() || state.nexus_drag_from.has_value();
  // A target of 0 or above asks for frames all the time, as the beads and the pulsing ring never
  // stop. The springs can be compared with exactly 0 because step_thread_spring snaps them there.
  for (std::size_t i = 0; i < 4; ++i) {
    moving = moving || state.working_osc[i].follow.target >= 0 || state.nexus_springs[i].first != 0.0f ||
             state.nexus_springs[i].second != 0.0f;
  }
  if (moving) gui.request_repaint();
}

void frequency_follow_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                           bool meta_editing) {
  canvas::section_caption_with_info(
      gui, "FREQUENCY FOLLOW",
      "Drag a golden thread between oscillators: the one you grab follows the one you reach. Click a linked "
      "oscillator (the pulsing ring) to shape its bond \u2014 a ratio, an arithmetic operation, or a binaural split.",
      pal(8));
  add_space(2);
  add_space(8);
  nexus_node_view(gui, state, messages, fixed_mode, meta_editing);
  add_space(5);
  // The group makes caption and bar a single item, so the tooltip shows over either of them.
  ImGui::BeginGroup();
  roughness_bar(gui, state.roughness_smoothed);
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) {
    show_tooltip(gui,
                 "Plomp\u2013Levelt roughness of the sounding partials \u2014 full bar = consonant, short bar = rough. "
                 "A declared psychoacoustic measure, not a judgement.");
  }
}

// Edits the split of the selected oscillator, so its content changes when another node is clicked
// in the view above. Until the split is on, only the button that enables it is drawn.
void binaural_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                   bool meta_editing) {
  const Apply apply{state, messages, fixed_mode, meta_editing};
  ImGui::PushID("binaural_page");
  canvas::section_caption_with_info(
      gui, "BINAURAL \u00b7 BWE",
      "An oscillator plays the same frequency in both ears. The binaural split (BWE) turns it into an L/R pair a few "
      "Hz apart \u2014 heard as a slow, hypnotic beat. Needs headphones.",
      pal(8));
  add_space(4);
  const std::uint8_t s = selected_osc(state);
  const FollowConfig f = state.working_osc[s].follow;
  if (f.mode != FollowMode::kBwe) {
    const Response r = hint_label(gui, "ENABLE BINAURAL SPLIT", false, pal(7));
    report_item(gui, "binaural_enable", r.rect);
    if (r.clicked) apply(s, QuickChange::of_small(QuickKind::kFollowMode, 3));
    // The early return has to undo the PushID above, or the ID stack would be left unbalanced.
    ImGui::PopID();
    return;
  }
  float delta = f.bwe_delta_hz;
  ImGui::AlignTextToFramePadding();
  label(gui, "\u0394f", 9.5f, pal(14));
  ImGui::SameLine();
  // Leaves 90 points for the number and the remove button, but never makes the slider narrower
  // than 40.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 90, 40.0f));
  // A typed value is held to the slider's range like a dragged one: the split is never wider than
  // 30 Hz nor narrower than 0.5 Hz.
  if (ImGui::SliderFloat("##delta", &delta, 0.5f, 30.0f, "", ImGuiSliderFlags_AlwaysClamp) && std::isfinite(delta)) {
    apply(s, QuickChange::of_float(QuickKind::kBweDelta, delta));
  }
  report_item(gui, "binaural_delta", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // Reads the local value that the slider has just written, so the number follows a drag without
  // waiting for the change to be applied.
  label(gui, fixed_text(delta, 2) + " Hz", 10.0f, pal(13));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(pal(6)));
  const bool remove = ImGui::SmallButton("\u2715##split");
  ImGui::PopStyleColor();
  report_item(gui, "binaural_remove", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, "Remove the binaural split from this oscillator");
  // Turns off the rule but keeps the target, so a leader chosen earlier is still linked, as a
  // dormant thread.
  if (remove) apply(s, QuickChange::of_small(QuickKind::kFollowMode, 0));
  label(gui,
        "OSC " + std::to_string(s + 1) +
            (f.target < 0 ? " splits its own frequency into an L/R pair." : " splits its leader's frequency into an L/R pair."),
        8.5f, pal(14));
  if (std::fabs(delta - 7.83f) < 0.3f) {
    label(gui, "Schumann resonance \u00b7 7.83 Hz \u2014 theta beating for entrainment.", 8.5f, pal(4, 0.8f));
  }
  ImGui::PopID();
}

void follow_pages_host(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                       bool meta_editing) {
  add_space(8);
  // The two pages, 6 points in on both sides.
  ImGui::Indent(6);
  ImGui::PushID("frequency_follow");
  ImGui::BeginGroup();
  {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Indent moves only the left edge. The right one is pulled in through the window's work
    // rectangle, which everything drawn later in this window shares, so it has to be put back
    // before the function ends.
    const float saved = window->WorkRect.Max.x;
    window->WorkRect.Max.x -= 6;
    frequency_follow_page(gui, state, messages, fixed_mode, meta_editing);
    add_space(4);
    separator_line(gui);
    binaural_page(gui, state, messages, fixed_mode, meta_editing);
    window->WorkRect.Max.x = saved;
  }
  // Group, ID and indent are closed in the reverse order of their opening.
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::Unindent(6);
  add_space(8);
}

}  // namespace qlr
