/*
 * Draws one frame of a 128-key keyboard, turns the mouse into preview notes and keeps the selected
 * key and its working oscillator block in step. on_screen_keyboard works in a fixed order: string
 * and diamonds, the play region, the notes from mouse_key_notes, the drawing of the keys, then
 * held_keys, selection and messages, and last the popups, hover box and prompt. mouse_keys records
 * what the mouse holds, apart from held_keys, which the drawing reads, so a release leaves alone
 * the keys the mouse never struck. The pass marker set at the start lets
 * release_mouse_keys_unless_drawn end notes when a frame skipped the keyboard.
 */
#include "gui/sound/keyboard.hpp"

#include <cmath>
#include <numbers>

#include "common/numeric.hpp"
#include "core/engine_messages.hpp"
#include "framework/editor/response.hpp"
#include "gui/sound/meta_menus.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/painter.hpp"
#include "tuning/key_names.hpp"

namespace qlr::sound {

namespace {

constexpr Rgba8 kBlackKey{26, 21, 14, 255};
constexpr Rgba8 kWhiteKey{238, 229, 206, 255};
constexpr Rgba8 kMetaLabel{96, 62, 138, 255};
constexpr Rgba8 kWhiteLabel{128, 112, 78, 255};
// Radians per pixel of screen x, so one wave of the string is 2π / 0.055, about 114 px long.
constexpr float kWave = 0.055f;
// Pixels to either side of the string's middle, which lies 10 px below the top: the wave runs from
// 4.4 to 15.6 px and stays inside the 20 px strip.
constexpr float kAmp = 5.6f;
/// The keyboard's pass marker in the context's memory: the pass in which it was last drawn.
constexpr const char* kDrawnPass = "kb_drawn_pass";
// The two menu names are popup ids: OpenPopup and BeginPopup must use the same name at the same
// level of ImGui's ID stack. kDiamondKey names the memory slot that carries the clicked key from
// one to the other.
constexpr const char* kDiamondMenu = "kb_diamond_menu";
constexpr const char* kDiamondKey = "kb_diamond_key";
constexpr const char* kKeyMenu = "kb_key_menu";

Rgba8 factor(Rgba8 c, float f) { return linear_multiply(c, f); }

void send_note(core::EngineMessageSender* messages, const KeyNote& n) {
  // Without a sender the note is dropped, while the callers still update the key states, so the
  // drawing works without an engine.
  if (messages) push_engine_message(*messages, engine::msg::PreviewNote{n.key, n.on, n.velocity});
}

/// The working block for a key that becomes the selected one: its override in META editing (QUICK
/// where it has none), QUICK otherwise.
void select_key(GuiState& state, uint8_t key, bool meta_editing) {
  state.selected_key = key;
  state.working_osc = meta_editing ? osc_set_for_key(state.patch, key) : state.patch.quick;
}

/// The string's two polylines over [x0, x1] at phase phi.
void string_polyline(std::vector<ImVec2>& pts, float x0, float x1, float mid, float sign, float phi) {
  pts.clear();
  const float width = x1 - x0;
  // Rounded up so that the last point reaches x1: a width of 10 gives n = 3 and offsets 0, 4, 8
  // and 12, the last of which is cut to 10 below.
  const int n = static_cast<int>(std::ceil(width / 4.0f));
  for (int i = 0; i <= n; ++i) {
    const float x = std::min(x0 + 4.0f * static_cast<float>(i), x1);
    // The phase comes from absolute screen x, not from x0, so the wave does not shift when the
    // visible span starts elsewhere, and the diamonds and ticks can compute the same curve on
    // their own.
    pts.emplace_back(x, mid + sign * kAmp * std::sin(kWave * x + phi));
  }
}

void stroke_polyline(ImDrawList& dl, const std::vector<ImVec2>& pts, Rgba8 colour, float width) {
  if (pts.size() >= 2) dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), colour.packed(), 0, width);
}

}  // namespace

std::vector<uint8_t> collect_meta_keys(const CustomKeys& keys) {
  std::vector<uint8_t> out;
  out.reserve(keys.size());
  // Nothing is sorted here; the ascending order is that of the container's iteration.
  for (const auto& [key, set] : keys) out.push_back(key);
  return out;
}

std::vector<size_t> enabled_oscillators_for_key(const QuilloraState& patch, uint8_t key, size_t first,
                                                size_t end) {
  const auto it = patch.custom_keys.find(key);
  const OscSet& set = it != patch.custom_keys.end() ? it->second : patch.quick;
  std::vector<size_t> out;
  // OSC_COUNT caps a larger end, and first >= end gives an empty list.
  for (size_t i = first; i < end && i < OSC_COUNT; ++i) {
    if (set[i].enabled) out.push_back(i);
  }
  return out;
}

MouseNotes mouse_key_notes(bool down, std::optional<uint8_t> over, std::array<bool, kKeys>& mouse_keys,
                           float velocity) {
  MouseNotes out;
  for (size_t k = 0; k < kKeys; ++k) {
    // At most one key can be "here", and none once the button is up or the pointer is off the
    // keys, which releases whatever is still held. Gliding from 60 to 64 gives off 60, on 64;
    // gliding back gives on 60, off 64. Each key adds at most one note, so the array cannot
    // overflow.
    const bool here = down && over && *over == k;
    if (!here && mouse_keys[k]) {
      mouse_keys[k] = false;
      out.notes[out.count++] = KeyNote{static_cast<uint8_t>(k), false, 0.0f};
    } else if (here && !mouse_keys[k]) {
      mouse_keys[k] = true;
      out.notes[out.count++] = KeyNote{static_cast<uint8_t>(k), true, velocity};
    }
  }
  return out;
}

float strike_velocity(std::optional<float> pointer_y, float keys_top, float key_height) {
  if (!pointer_y) return 1.0f;
  // The height is kept at 1 or more so that the division is defined. Halfway down a 58 px key the
  // pointer is 29 px below the top, which gives 0.05 + 0.95 × 0.5 = 0.525.
  return 0.05f + 0.95f * safe_clamp((*pointer_y - keys_top) / nan_max(key_height, 1.0f), 0.0f, 1.0f);
}

uint8_t key_at(float x, float left, float key_width) {
  // With left 0 and a width of 13, x = 27 gives floor(2.08) = key 2. The saturating cast comes
  // before the clamp because converting an out-of-range float to int directly is undefined.
  const float k = std::floor((x - left) / key_width);
  return static_cast<uint8_t>(safe_clamp(saturating_cast<int>(k), 0, 127));
}

double hover_frequency(const QuilloraState& patch, uint8_t key, size_t osc) {
  const auto it = patch.custom_keys.find(key);
  if (it != patch.custom_keys.end()) {
    if (const auto& f = it->second[osc].frequency_override) return *f;
    // A key with an override never falls back to QUICK's fixed frequency: if its own block sets
    // none, the tuning table decides, even while QUICK is fixed.
    return patch.tuning[osc][key];
  }
  const OscConfig& q = patch.quick[osc];
  if (q.fixed && q.frequency_override) return *q.frequency_override;
  return patch.tuning[osc][key];
}

HoverLines hover_lines(const QuilloraState& patch, uint8_t key) {
  HoverLines out;
  const std::vector<size_t> oscs = enabled_oscillators_for_key(patch, key, 0, 4);
  out.meta = patch.custom_keys.contains(key);
  if (oscs.empty()) {
    out.first = key_label(key) + " \u00b7 no oscillator enabled";
    return out;
  }
  // The first line gives the lowest enabled oscillator with two decimals; the second repeats it
  // among all the enabled ones with one decimal, numbered from 1.
  out.first = key_label(key) + " \u00b7 " + fixed_text(hover_frequency(patch, key, oscs.front()), 2) + " Hz";
  for (size_t o : oscs) {
    out.second += "  osc" + std::to_string(o + 1) + " " + fixed_text(hover_frequency(patch, key, o), 1);
  }
  if (out.meta) out.second += "  \u00b7  META mutation";
  return out;
}

void release_mouse_keys(GuiState& state, core::EngineMessageSender* messages) {
  for (size_t k = 0; k < kKeys; ++k) {
    // Skipping keys the mouse does not hold makes a repeated call harmless: the second one finds
    // nothing set and sends nothing.
    if (!state.mouse_keys[k]) continue;
    state.mouse_keys[k] = false;
    state.held_keys[k] = false;
    send_note(messages, KeyNote{static_cast<uint8_t>(k), false, 0.0f});
  }
}

void release_mouse_keys_unless_drawn(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages) {
  const int* drawn = gui.temp_ptr<int>(kDrawnPass);
  // ImGui's frame count identifies the pass. This has to run after the layout; before it, the
  // marker would still hold the previous frame and a held note would be cut off. A missing marker
  // also means not drawn.
  if (drawn && *drawn == ImGui::GetFrameCount()) return;
  release_mouse_keys(state, messages);
}

void on_screen_keyboard(GuiContext& gui, GuiState& state, const KeyboardInput& in) {
  gui.insert_temp<int>(kDrawnPass, ImGui::GetFrameCount());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& dl = *window->DrawList;
  const float w = in.key_width, H = in.key_height;
  const ImVec2 origin = window->DC.CursorPos;
  const float L = origin.x, T = origin.y;
  const ImRect whole(origin, ImVec2(L + in.content_width, T + kKeysTop + H));
  ImGui::ItemSize(whole.GetSize());
  // Id 0 only reserves the space; the clicks are taken by the diamonds' rectangles and the keys
  // area below.
  ImGui::ItemAdd(whole, 0);
  const ImRect clip = window->ClipRect;
  // The keyboard may be wider than its scrolling window, so the string, its glow and the hover box
  // are confined to the part inside the clip rectangle.
  const float span_left = std::max(L, clip.Min.x), span_right = std::min(L + in.content_width, clip.Max.x);
  const bool span = span_right > span_left;
  const double t = gui.time();
  // The string, ticks, glow and diamonds share this phase and so move together; outside META
  // editing it stays 0 and the string stands still.
  const float phi = in.meta_editing ? static_cast<float>(0.9 * t) : 0.0f;
  const float mid = T + 10.0f;
  const bool fixed = in.fixed_mode;
  const float d = fixed ? 0.42f : 1.0f;
  const Rgba8 s9 = palette_colour(9);
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  const ImVec2 pointer = io.MousePos;

  // The string and its animation, over the visible span only.
  static std::vector<ImVec2> pts;
  if (span) {
    for (float sign : {1.0f, -1.0f}) {
      string_polyline(pts, span_left, span_right, mid, sign, phi);
      if (in.meta_editing) {
        stroke_polyline(dl, pts, factor(s9, 0.14f), 3.4f);
        stroke_polyline(dl, pts, factor(s9, 0.6f), 1.2f);
      } else {
        stroke_polyline(dl, pts, factor(palette_colour(6), 0.22f), 1.2f);
      }
    }
    if (in.meta_editing) {
      // Ticks sit on multiples of 10 px of screen x: a span starting at 23 begins at 30. They grow
      // stronger with the wave's height, and those near a crossing, where |s| is below 0.35, are
      // left out.
      for (float x = 10.0f * std::ceil(span_left / 10.0f); x <= span_right; x += 10.0f) {
        const float s = std::sin(kWave * x + phi);
        if (std::abs(s) < 0.35f) continue;
        dl.AddLine(ImVec2(x, mid + kAmp * s), ImVec2(x, mid), factor(s9, 0.2f * std::abs(s)).packed(), 1.0f);
        dl.AddLine(ImVec2(x, mid), ImVec2(x, mid - kAmp * s), factor(s9, 0.128f * std::abs(s)).packed(), 1.0f);
      }
      // The fractional part of 0.04 t runs from 0 to 1 in 25 seconds, which carries the glow's
      // centre once across the visible span.
      const float sweep = static_cast<float>(0.04 * t - std::floor(0.04 * t));
      const float c = sweep * (span_right - span_left) + span_left;
      for (float x0 = std::max(c - 180.0f, span_left); x0 < std::min(c + 180.0f, span_right); x0 += 4.0f) {
        const float x1 = std::min(x0 + 4.0f, std::min(c + 180.0f, span_right));
        const float m = (x0 + x1) * 0.5f;
        // A bell curve around the centre: 1 in the middle, about 0.14 at 90 px. It falls below
        // 0.02 at roughly 126 px, so the outer segments of the 180 px reach are skipped.
        const float g = std::exp(-2.0f * ((m - c) / 90.0f) * ((m - c) / 90.0f));
        if (g < 0.02f) continue;
        for (float sign : {1.0f, -1.0f}) {
          const ImVec2 a(x0, mid + sign * kAmp * std::sin(kWave * x0 + phi));
          const ImVec2 b(x1, mid + sign * kAmp * std::sin(kWave * x1 + phi));
          dl.AddLine(a, b, factor(s9, 0.085f * g).packed(), 4.6f);
          dl.AddLine(a, b, factor(s9, 0.2f * g).packed(), 1.6f);
        }
      }
      // Asks for the next frame, without which the animation would stop until some other input
      // caused a redraw.
      gui.request_repaint();
    }
  }

  // META diamonds, each a click target on the string.
  const std::vector<uint8_t> meta_keys = collect_meta_keys(state.patch.custom_keys);
  if (span) {
    const float a = in.meta_editing ? 1.0f : 0.5f;
    for (uint8_t m : meta_keys) {
      const float x = L + (static_cast<float>(m) + 0.5f) * w;
      // The 8 px margin keeps a diamond whose centre has just left the view but whose shape or
      // click target still reaches into it.
      if (x < span_left - 8 || x > span_right + 8) continue;
      const float s = std::sin(kWave * x + phi);
      const ImVec2 top(x, mid + kAmp * s), bottom(x, mid - kAmp * s);
      if (in.meta_editing) {
        // The glow swings between 0.132 and 0.22, and the 0.7 m term shifts each key's phase so
        // that the diamonds do not pulse in unison.
        const float pulse = 0.22f * (0.8f + 0.2f * std::sin(0.7f * m + 2.0f * static_cast<float>(t)));
        dl.AddLine(top, bottom, factor(s9, pulse).packed(), 4.5f);
      }
      dl.AddLine(top, bottom, factor(s9, a).packed(), 2.0f);
      const ImVec2 q[4] = {{x, T + 7.8f}, {x + 2.2f, T + 10}, {x, T + 12.2f}, {x - 2.2f, T + 10}};
      dl.AddConvexPolyFilled(q, 4, factor(s9, a).packed());
      dl.AddPolyline(q, 4, factor(palette_colour(5), 0.45f * a).packed(), ImDrawFlags_Closed, 0.6f);
      const float tw = std::max(w, 8.0f);
      // The key number makes each diamond's id unique. It is popped again before OpenPopup,
      // because a popup opened under the pushed id would not be found by BeginPopup further down.
      ImGui::PushID(static_cast<int>(m));
      const ImGuiID id = ImGui::GetID("kb_diamond");
      ImGui::PopID();
      const Response r = sense_rect(id, ImRect(ImVec2(x - tw / 2, T), ImVec2(x + tw / 2, T + kStringStrip)));
      if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_text(r, "META mutation \u00b7 " + key_label(m) + " \u2014 right-click to clear");
      }
      if (r.clicked) {
        state.selected_key = m;
        state.working_osc = in.meta_editing ? osc_set_for_key(state.patch, m) : state.patch.quick;
      }
      if (r.secondary_clicked) {
        // The key is remembered because the popup stays open over later frames, when this diamond
        // is no longer the one being clicked.
        gui.insert_temp<uint8_t>(kDiamondKey, m);
        ImGui::OpenPopup(kDiamondMenu);
      }
    }
  }

  // The keys area: one region that plays and opens the key menu.
  const ImRect keys(ImVec2(L, T + kKeysTop), ImVec2(L + in.content_width, T + kKeysTop + H));
  const Response play = sense_rect(ImGui::GetID("kb_play"), keys);
  report_item(gui, "kb_play", keys);
  if (play.secondary_clicked && pointer_known) {
    gui.insert_temp<uint8_t>(kContextKeyId, key_at(pointer.x, L, w));
    ImGui::OpenPopup(kKeyMenu);
  } else if (play.secondary_clicked) {
    // A right click without a valid pointer position names no key, so the key of an earlier click
    // is removed and does not pass for this one.
    gui.remove_temp(kContextKeyId);
    ImGui::OpenPopup(kKeyMenu);
  }

  // The region also takes right clicks, so the left button is checked separately and only it
  // plays.
  const bool down = play.held && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // The key area extends beyond the scrolled view; without the clip test, a drag outside the
  // window could strike hidden keys. Off the view `over` stays empty and the held key is released.
  const bool pointer_in_view = pointer_known && clip.Contains(pointer) && keys.Contains(pointer);
  std::optional<uint8_t> over;
  if (pointer_in_view) over = key_at(pointer.x, L, w);
  MouseNotes notes;
  if (fixed) {
    // FIXED ends the mouse's notes at once and leaves `notes` empty, so the loop further down
    // strikes nothing.
    release_mouse_keys(state, in.messages);
  } else {
    const float velocity =
        strike_velocity(pointer_known ? std::optional<float>(pointer.y) : std::nullopt, T + kKeysTop, H);
    notes = mouse_key_notes(down, over, state.mouse_keys, velocity);
  }

  for (size_t k = 0; k < kKeys; ++k) {
    const float x0 = L + static_cast<float>(k) * w;
    const ImRect key(ImVec2(x0, T + kKeysTop), ImVec2(x0 + w, T + kKeysTop + H));
    // Stored during the key loop because the hover box below reads it in the same frame.
    if (in.hover_info && in.hovered_key && pointer_known && key.Contains(pointer) && clip.Contains(pointer)) {
      *in.hovered_key = static_cast<uint8_t>(k);
    }
    if (key.Max.x < clip.Min.x || key.Min.x > clip.Max.x) continue;
    const bool black = is_black_key(k);
    const bool meta = state.patch.custom_keys.contains(static_cast<uint8_t>(k));
    const bool selected = state.selected_key == k;
    Rgba8 base = black ? kBlackKey : kWhiteKey;
    if (meta) base = blend_toward(base, s9, 0.4f);
    // held_keys is updated only after this loop, so a key struck in this frame lights up in the
    // next one. The tints stack: META first, then held or sounding, then selection.
    if (state.held_keys[k] || state.sounding_keys[k]) base = blend_toward(base, palette_colour(7), 0.35f);
    if (selected) base = blend_toward(base, in.meta_editing ? s9 : palette_colour(7), 0.15f);
    dl.AddRectFilled(key.Min, key.Max, factor(base, d).packed(), 2.0f);
    if (!black && !fixed) {
      dl.AddRectFilled(key.Min, ImVec2(key.Max.x, key.Min.y + 0.42f * H), IM_COL32(66, 66, 66, 14), 2.0f);
    }
    if (selected) {
      stroke_rect(dl, key, factor(in.meta_editing ? s9 : palette_colour(7), d).packed(), 2.0f, 2.0f,
                  StrokeKind::Inside);
      if (in.meta_editing) {
        const ImRect outer(ImVec2(key.Min.x - 2, key.Min.y - 2), ImVec2(key.Max.x + 2, key.Max.y + 2));
        stroke_rect(dl, outer, factor(s9, 0.4f).packed(), 3.0f, 1.2f, StrokeKind::Middle);
      }
    } else {
      // Beside a black key a white key's dark side line would read as part of the black key and make
      // it look wider than the white ones (15 px against 11): that side of the outline lies on the black
      // key's own edge column instead, so both show their full width and differ only in colour.
      ImRect outline = key;
      if (!black && k > 0 && is_black_key(k - 1)) outline.Min.x -= 1.0f;
      if (!black && k + 1 < kKeys && is_black_key(k + 1)) outline.Max.x += 1.0f;
      stroke_rect(dl, outline, factor(palette_colour(15), d).packed(), 2.0f, 1.0f, StrokeKind::Inside);
    }
    // keyboard_sizes allows more than 88 px only in META editing, so the names stay hidden on the
    // usual 58 px keys. Keys divisible by 12 and META keys are named.
    if (H > 88 && (k % 12 == 0 || meta)) {
      const Rgba8 colour = black ? factor(palette_colour(14), 0.9f) : meta ? kMetaLabel : kWhiteLabel;
      const std::string name = key_label(static_cast<uint8_t>(k));
      const ImVec2 ts = text_size(gui, kProportional, 6.8f, name);
      const ImVec2 pivot(key.GetCenter().x, key.Max.y - 5.0f);
      // Remembers where the name's vertices begin, so that the rotation leaves what was drawn
      // before them alone; it must be read before draw_text.
      const int first = dl.VtxBuffer.Size;
      draw_text(gui, dl, kProportional, 6.8f, ImVec2(pivot.x, pivot.y - ts.y / 2), factor(colour, d), name);
      rotate_quarter_ccw(dl, first, pivot);
      if (meta) {
        const OscSet& set = state.patch.custom_keys.at(static_cast<uint8_t>(k));
        const float pw = std::min(w / 2, 7.0f);
        for (size_t i = 0; i < OSC_COUNT; ++i) {
          // One mark per oscillator, filled when enabled and outlined when not; the first centre
          // lies 9 px below the keys' top edge.
          const float cy = T + 31.0f + 7.5f * static_cast<float>(i);
          const ImRect pip(ImVec2(key.GetCenter().x - pw / 2, cy - 2.3f), ImVec2(key.GetCenter().x + pw / 2, cy + 2.3f));
          if (set[i].enabled) {
            dl.AddRectFilled(pip.Min, pip.Max, factor(s9, 0.85f * d).packed(), 2.0f);
          } else {
            stroke_rect(dl, pip, factor(s9, 0.3f * d).packed(), 2.0f, 0.8f, StrokeKind::Middle);
          }
        }
      }
    }
  }

  // The notes of this frame, in key order; a strike may select the key first.
  for (const KeyNote& n : notes) {
    if (n.on) {
      state.held_keys[n.key] = true;
      // KEY DETECT takes one strike, also outside META editing, and then disarms; in META editing
      // each strike selects its key anyway. Selection precedes the message, so the working block
      // already belongs to the struck key when the note is sent.
      if (state.key_detect_armed) {
        select_key(state, n.key, in.meta_editing);
        state.key_detect_armed = false;
      } else if (in.meta_editing) {
        select_key(state, n.key, true);
      }
    } else {
      state.held_keys[n.key] = false;
    }
    send_note(in.messages, n);
  }

  // The menus of a diamond and of a key.
  if (ImGui::BeginPopup(kDiamondMenu)) {
    const uint8_t* m = gui.temp_ptr<uint8_t>(kDiamondKey);
    if (m && in.messages) meta_diamond_menu_body(gui, *m, state, *in.messages, in.fixed_mode, in.meta_editing);
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup(kKeyMenu)) {
    if (in.messages) key_menu_body(gui, kContextKeyId, state, *in.messages, in.fixed_mode, in.meta_editing);
    ImGui::EndPopup();
  }

  // The hover box over the string strip.
  if (in.hovered_key && *in.hovered_key && span) {
    const uint8_t h = **in.hovered_key;
    const HoverLines lines = hover_lines(state.patch, h);
    const ImVec2 t1 = text_size(gui, kProportional, 9.5f, lines.first);
    const ImVec2 t2 = lines.second.empty() ? ImVec2(0, 0) : text_size(gui, kProportional, 8.0f, lines.second);
    const float text_w = t1.x + (lines.second.empty() ? 0.0f : 8.0f + t2.x);
    float left = L + (static_cast<float>(h) + 0.5f) * w - text_w / 2;
    const float box_w = text_w + 12.0f;
    // A box wider than the view is aligned left and clipped on the right; otherwise it is centred
    // on the key and pushed inside. In a view from 0 to 300, a 150 px text over x = 20 would start
    // at -55 and is moved to 6.
    if (box_w >= span_right - span_left) {
      left = span_left + 6.0f;
    } else {
      left = std::max(left, span_left + 6.0f);
      left = std::min(left, span_right - 6.0f - text_w);
    }
    ImDrawList& fg = *ImGui::GetForegroundDrawList();
    // The foreground list lies above all windows and knows nothing of this one's clipping, so the
    // view's rectangle is pushed to keep the box inside the keyboard.
    fg.PushClipRect(clip.Min, clip.Max, true);
    fg.AddRectFilled(ImVec2(left - 6, T), ImVec2(left + text_w + 6, T + kStringStrip),
                     byte_multiply(palette_colour(2), 0.92f).packed(), 5.0f);
    draw_text(gui, fg, kProportional, 9.5f, ImVec2(left, mid - t1.y / 2), palette_colour(5), lines.first);
    if (!lines.second.empty()) {
      draw_text(gui, fg, kProportional, 8.0f, ImVec2(left + t1.x + 8, mid - t2.y / 2),
                palette_colour(lines.meta ? 9 : 14), lines.second);
    }
    fg.PopClipRect();
  }

  // KEY DETECT's prompt over the whole keyboard.
  if (state.key_detect_armed) {
    // Checked after the notes, so the strike that ends detection also removes the prompt in the
    // same frame.
    dl.AddRectFilled(whole.Min, whole.Max, IM_COL32(0, 0, 0, 110), 4.0f);
    static constexpr std::string_view kLine1 = "Press the key you want to edit";
    static constexpr std::string_view kLine2 = "MIDI keyboard \u00b7 computer keyboard \u00b7 on-screen keys";
    const ImVec2 t1 = text_size(gui, kProportional, 16.0f, kLine1);
    const ImVec2 t2 = text_size(gui, kProportional, 10.5f, kLine2);
    const ImVec2 size(std::max(t1.x, t2.x) + 36, t1.y + t2.y + 4 + 18);
    // Centred on the visible part, since the middle of the whole keyboard may be scrolled out of
    // view.
    ImRect visible = whole;
    visible.ClipWith(clip);
    const ImVec2 c = visible.GetCenter();
    const ImRect box(ImVec2(c.x - size.x / 2, c.y - size.y / 2), ImVec2(c.x + size.x / 2, c.y + size.y / 2));
    dl.AddRectFilled(box.Min, box.Max, slot_u32(0, 0.94f), 6.0f);
    stroke_rect(dl, box, slot_u32(7), 6.0f, 1.0f, StrokeKind::Inside);
    draw_text(gui, dl, kProportional, 16.0f, ImVec2(c.x - t1.x / 2, box.Min.y + 9), palette_colour(5), kLine1);
    draw_text(gui, dl, kProportional, 10.5f, ImVec2(c.x - t2.x / 2, box.Min.y + 9 + t1.y + 4), palette_colour(14),
              kLine2);
  }
}

}  // namespace qlr::sound
