#include "gui/widgets/text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/editor_visuals.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/painter.hpp"
#include "params/value_texts.hpp"

namespace qlr {

namespace {

constexpr float kChipText = 10.5f;
constexpr float kChipRounding = 4.0f;
constexpr float kChipPadX = 4.0f, kChipPadY = 1.0f;
constexpr float kChipMinHeight = 18.0f;
/// What is left of a disabled chip's colours.
constexpr float kDisabledChip = 0.4f;
constexpr float kCaptionText = 9.5f;

// The four shortcut symbols, as UTF-8.
constexpr std::string_view kCmd = "\u2318", kShift = "\u21e7", kAlt = "\u2325", kCtrl = "\u2303";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

bool starts_with_symbol(std::string_view rest) {
  for (std::string_view sym : {kCmd, kShift, kAlt, kCtrl}) {
    if (rest.starts_with(sym)) return true;
  }
  return false;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

ImVec2 hint_label_size(GuiContext& gui, std::string_view text) {
  const ImVec2 t = text_size(gui, kProportional, kChipText, text);
  return ImVec2(t.x + 2 * kChipPadX, std::max(t.y + 2 * kChipPadY, kChipMinHeight));
}

Response hint_label(GuiContext& gui, std::string_view text, bool selected, Rgba8 accent, bool enabled) {
  const ImVec2 size = hint_label_size(gui, text);
  ImGui::PushID(text.data(), text.data() + text.size());
  if (!enabled) ImGui::BeginDisabled();
  Response r = allocate_response("chip", size);
  if (!enabled) {
    ImGui::EndDisabled();
    // A disabled chip takes no click but still says why when the pointer rests on it.
    r.hovered = ImGui::IsMouseHoveringRect(r.rect.Min, r.rect.Max) && ImGui::IsWindowHovered();
    r.clicked = r.pressed = r.held = r.double_clicked = r.secondary_clicked = false;
  }
  ImGui::PopID();
  report_item(gui, text, r.rect);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  Rgba8 text_colour = palette_colour(14);
  Rgba8 border = palette_colour(15);
  if (selected) {
    dl.AddRectFilled(r.rect.Min, r.rect.Max,
                     (enabled ? accent : byte_multiply(accent, kDisabledChip)).packed(), kChipRounding);
    text_colour = kOnAccentText;
    border = accent;
  } else if (r.hot() && enabled) {
    border = editor_visuals(gui).hovered.bg_stroke.colour;
    text_colour = palette_colour(13);
  }
  if (!enabled) {
    text_colour = byte_multiply(text_colour, kDisabledChip);
    border = byte_multiply(border, kDisabledChip);
  }
  stroke_rect(dl, r.rect, border.packed(), kChipRounding, 1.0f, StrokeKind::Inside);
  draw_text_centred(gui, dl, kProportional, kChipText, r.rect.GetCenter(), text_colour, text);
  return r;
}

void section_caption(GuiContext& gui, std::string_view text, Rgba8 colour) {
  add_space(3);
  const ImRect t = label(gui, text, kCaptionText, colour, kLapidary);
  ImGui::SameLine();
  const float remaining = ImGui::GetContentRegionAvail().x;
  if (remaining > 14) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at(window->DC.CursorPos.x, t.GetCenter().y - 5);
    const ImRect area(at, ImVec2(at.x + remaining, at.y + 10));
    ImGui::ItemSize(ImVec2(remaining, 10));
    ImGui::ItemAdd(area, 0);
    const float y = area.GetCenter().y + 1;
    stroke_line(*window->DrawList, ImVec2(area.Min.x + 6, y + 0.5f), ImVec2(area.Max.x - 2, y + 0.5f),
                linear_multiply(colour, 0.22f).packed(), 1.0f);
  } else {
    ImGui::NewLine();
  }
}

void underlined_heading(GuiContext& gui, std::string_view text) {
  const Rgba8 gold = palette_colour(4);
  const ImRect t = label(gui, text, kCaptionText, gold);
  ImGui::SameLine();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const ImVec2 at(window->DC.CursorPos.x, t.GetCenter().y - 5);
  const ImRect area(at, ImVec2(at.x + width, at.y + 10));
  ImGui::ItemSize(ImVec2(width, 10));
  ImGui::ItemAdd(area, 0);
  const float y = area.GetCenter().y;
  stroke_line(*window->DrawList, ImVec2(area.Min.x + 4, y + 0.5f), ImVec2(area.Max.x - 2, y + 0.5f),
              linear_multiply(gold, 0.25f).packed(), 1.0f);
}

void section_heading(GuiContext& gui, std::string_view text) {
  add_space(4);
  underlined_heading(gui, text);
  add_space(2);
}

FrameStyle codex_frame(GuiContext& gui) {
  const EditorVisuals v = editor_visuals(gui);
  FrameStyle f;
  f.shadow_offset = ImVec2(v.popup_shadow.offset_x, v.popup_shadow.offset_y);
  f.shadow_blur = v.popup_shadow.blur;
  f.shadow = v.popup_shadow.colour;
  f.fill = {24, 19, 12, 255};
  f.border_width = 1.0f;
  f.border = linear_multiply(palette_colour(4), 0.4f);
  f.rounding = 8.0f;
  f.margin = 10.0f;
  return f;
}

std::string shortcut_label(std::string_view text) {
  std::string s(text);
  replace_all(s, std::string(kShift) + std::string(kCmd), std::string(kCmd) + std::string(kShift));
  replace_all(s, std::string(kAlt) + std::string(kCmd), std::string(kCmd) + std::string(kAlt));
  replace_all(s, std::string(kCtrl) + std::string(kCmd), kCmd);
  std::string out;
  out.reserve(s.size() + 8);
  std::string_view rest = s;
  while (!rest.empty()) {
    std::string_view name;
    size_t len = 0;
    if (rest.starts_with(kCmd) || rest.starts_with(kCtrl)) {
      name = "Ctrl";
      len = kCmd.size();
    } else if (rest.starts_with(kAlt)) {
      name = "Alt";
      len = kAlt.size();
    } else if (rest.starts_with(kShift)) {
      name = "Shift";
      len = kShift.size();
    }
    if (len == 0) {
      out.push_back(rest.front());
      rest.remove_prefix(1);
      continue;
    }
    rest.remove_prefix(len);
    out += name;
    if (!rest.empty() && (ascii_alnum(rest.front()) || starts_with_symbol(rest))) out.push_back('+');
  }
  return out;
}

std::string roman_numeral(uint64_t number) {
  uint64_t n = number > 99 ? 99 : number;
  if (n == 0) return "0";
  static constexpr std::array<std::pair<uint64_t, std::string_view>, 8> kSteps{
      {{90, "XC"}, {50, "L"}, {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}}};
  std::string out;
  for (const auto& [value, text] : kSteps) {
    while (n >= value) {
      out += text;
      n -= value;
    }
  }
  return out;
}

std::string elapsed_label(uint64_t s) {
  if (s <= 90) return "just now";
  if (s <= 5400) return integer_text((s + 30) / 60) + " min ago";
  if (s <= 129600) return integer_text((s + 1800) / 3600) + " h ago";
  if (s <= 172800) return "yesterday";
  return integer_text(s / 86400) + " days ago";
}

std::string length_text(float cm, bool imperial, const LengthStore& stored_as) {
  if (imperial) return fixed_text(static_cast<double>(cm / 2.54f), 1) + " in";
  if (!std::isfinite(cm)) return fixed_text(static_cast<double>(cm), 0) + " cm";
  // The fewest decimals that are kept as this length; nine tell every float in a slider's range apart.
  for (int decimals = 0; decimals <= 9; ++decimals) {
    const std::string text = fixed_text(static_cast<double>(cm), decimals);
    const std::optional<float> back = parse_float<float>(text);
    if (back && (stored_as ? stored_as(*back) : *back) == cm) return text + " cm";
  }
  char buf[64];  // the largest float has 39 digits before the point
  const auto r = std::to_chars(buf, buf + sizeof buf, cm, std::chars_format::fixed);
  return std::string(buf, r.ec == std::errc{} ? r.ptr : buf) + " cm";
}

float length_drag_step(float span, float width) {
  if (!(span > 0.0f) || !(width > 0.0f)) return 1.0f;
  return std::pow(10.0f, std::floor(std::log10(span / width)));
}

float length_slider_width(float available) { return safe_clamp(available - 52.0f, 48.0f, 100.0f); }

std::optional<double> parse_length_input(bool imperial, std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Not-a-number would reach a host parameter; it is refused like any other text that is no length.
  if (std::isnan(value)) return std::nullopt;
  if (negative) value = -value;
  if (imperial) value *= static_cast<double>(2.54f);
  return value;
}

namespace {

/// The room a value text beside a track needs: the wider of the texts at its two ends and the gap.
float beside_room(std::string_view lo, std::string_view hi) {
  const float widest = std::max(ImGui::CalcTextSize(lo.data(), lo.data() + lo.size()).x,
                                ImGui::CalcTextSize(hi.data(), hi.data() + hi.size()).x);
  return widest + ImGui::GetStyle().ItemInnerSpacing.x;
}

/// The value text on the line of the track just drawn, beside it, where its grab never covers it.
void value_beside(std::string_view text) {
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (const GuiContext* gui = GuiContext::current())
    report_text(*gui, "text", text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

struct LengthDraft {
  std::string text;
  std::string shown;  // the text the field opened with: committed unchanged, it writes nothing
  bool focus = true;  // the field takes the keyboard in its first frame
};

std::string length_number_text(float cm, bool imperial, const LengthStore& stored_as) {
  const std::string shown = length_text(cm, imperial, stored_as);
  return shown.substr(0, shown.size() - 3);  // without " cm" / " in"
}

}  // namespace

namespace {

/// What the pointer did to a length slider in this frame.
struct LengthActivity {
  bool pressed = false;  // the slider took a press
  bool held = false;     // the slider is held (the pressing frame included)
  bool typed = false;    // a typed value was committed
  bool moved = false;    // the slider moved the value
  Response track;        // the track (or the typing field) as an item, its value text left out
};

/// The length slider, its track in the next item width and its value text beside it; `raise_below`
/// brings a stored value under lo up to lo as it is drawn.
bool length_slider_body(GuiContext& gui, const char* id, float& cm, float lo_cm, float hi_cm, bool imperial,
                        bool raise_below, const LengthStore& stored_as, LengthActivity& activity) {
  ImGui::PushID(id);
  std::array<char, 32> key_text{};  // no allocation in a still frame
  BufferText key_builder(key_text);
  key_builder << "length_draft/";
  key_builder.hex(ImGui::GetID("##length"), 8);
  const std::string_view key = key_builder.view();
  const float scale = imperial ? 1.0f / 2.54f : 1.0f;
  const float before = cm;
  cm = raise_below ? safe_clamp(cm, lo_cm, hi_cm) : (cm > hi_cm ? hi_cm : cm);
  const float width = ImGui::CalcItemWidth();
  if (const LengthDraft* held = gui.temp_ptr<LengthDraft>(key)) {
    LengthDraft draft = *held;
    std::array<char, 64> buffer{};
    draft.text.copy(buffer.data(), buffer.size() - 1);
    const bool focus_now = draft.focus;
    if (focus_now) ImGui::SetKeyboardFocusHere();
    draft.focus = false;
    ImGui::SetNextItemWidth(width);
    const bool entered =
        ImGui::InputText("##length_text", buffer.data(), buffer.size(),
                         ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    draft.text = buffer.data();
    activity.track = last_item();
    if (has_key_press(gui.input().key_events, Key::Escape)) {
      gui.remove_temp(key);
    } else if (entered || (!focus_now && !ImGui::IsItemActive())) {
      // The field opens on the rounded text; left as it opened, it keeps the stored length.
      const auto typed = draft.text == draft.shown ? std::nullopt : parse_length_input(imperial, draft.text);
      if (typed) {
        cm = safe_clamp(static_cast<float>(*typed), lo_cm, hi_cm);
        activity.typed = true;
      }
      gui.remove_temp(key);
    } else {
      gui.insert_temp(key, std::move(draft));
    }
  } else {
    // A Ctrl+click types a value; it must not also move the slider to the pointer.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect area(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() &&
        ImGui::IsMouseHoveringRect(area.Min, area.Max)) {
      const std::string number = length_number_text(cm, imperial, stored_as);
      gui.insert_temp(key, LengthDraft{number, number});
      ImGui::Dummy(area.GetSize());
      activity.track = last_item();
      gui.request_repaint();
    } else {
      float shown = cm * scale;
      const std::string text = length_text(cm, imperial, stored_as);
      ImGui::SetNextItemWidth(width);
      if (ImGui::SliderFloat("##length", &shown, lo_cm * scale, hi_cm * scale, "",
                             ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
        // A dragged length keeps no more decimals than one pixel of the slider can tell apart
        // (71.3 cm, not 71.27907 cm).
        const float step = length_drag_step((hi_cm - lo_cm) * scale, width);
        // Dividing by the whole number of steps per unit keeps the result the float nearest the decimal.
        const float per_unit = std::round(1.0f / step);
        const float landed =
            step < 1.0f ? std::round(shown * per_unit) / per_unit : std::round(shown / step) * step;
        cm = safe_clamp(landed / scale, lo_cm, hi_cm);
        activity.moved = true;
      }
      activity.pressed = ImGui::IsItemActivated();
      activity.held = ImGui::IsItemActive();
      activity.track = last_item();
      value_beside(text);
    }
  }
  ImGui::PopID();
  return cm != before;
}

}  // namespace

Response length_slider(GuiContext& gui, const char* id, float& cm, float lo_cm, float hi_cm, bool imperial) {
  // The slider shows the stored length brought into its range; only the user's own edit writes it.
  float shown = cm;
  // The track takes the item width less the room of the widest value.
  const float room = beside_room(length_text(lo_cm, imperial), length_text(hi_cm, imperial));
  ImGui::SetNextItemWidth(std::max(ImGui::CalcItemWidth() - room, 24.0f));
  LengthActivity activity;
  length_slider_body(gui, id, shown, lo_cm, hi_cm, imperial, true, {}, activity);
  Response r = activity.track;
  r.changed = (activity.moved || activity.typed) && shown != cm;
  if (r.changed) cm = shown;
  return r;
}

Response shown_slider(const char* id, float& field, float lo, float hi, const char* format) {
  float shown = safe_clamp(field, lo, hi);
  const std::string_view value_format(format);
  // The value stands beside the track, where the grab never covers it: the track takes the item
  // width less the room of the widest value.
  float text_room = 0.0f;
  if (!value_format.empty()) {
    std::array<char, 48> lo_text{}, hi_text{};
    std::snprintf(lo_text.data(), lo_text.size(), format, static_cast<double>(lo));
    std::snprintf(hi_text.data(), hi_text.size(), format, static_cast<double>(hi));
    text_room = beside_room(lo_text.data(), hi_text.data());
  }
  ImGui::SetNextItemWidth(std::max(ImGui::CalcItemWidth() - text_room, 24.0f));
  Response r;
  r.changed = ImGui::SliderFloat(id, &shown, lo, hi, "", ImGuiSliderFlags_AlwaysClamp);
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  if (r.changed) field = shown;
  if (!value_format.empty()) {
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), format, static_cast<double>(shown));
    value_beside(text.data());
  }
  return r;
}

// ---- Slider gestures ----

namespace {

/// A gesture open on a parameter for the drag of one widget, and the frame that widget was last drawn in.
struct HeldGesture {
  ImGuiID widget = 0;
  framework::Param* param = nullptr;
  framework::ParamGestures* gestures = nullptr;
  int drawn = 0;
};

/// The gestures open in one window. Every frame's end closes those whose widget that frame did not
/// draw: a row taken away mid-drag (an undo that swaps sand and liquid, compact mode) leaves no
/// parameter touched.
struct HeldGestures {
  std::vector<HeldGesture> held;
  bool hooked = false;
};

constexpr std::string_view kHeldGestures = "held_gestures";

void end_undrawn_gestures(ImGuiContext*, ImGuiContextHook* hook) {
  auto& all = *static_cast<HeldGestures*>(hook->UserData);
  const int frame = ImGui::GetFrameCount();
  std::erase_if(all.held, [frame](const HeldGesture& g) {
    if (g.drawn == frame) return false;
    g.gestures->end_set_parameter(*g.param);
    return true;
  });
}

HeldGestures* held_gestures(GuiContext& gui, bool make) {
  if (const auto* held = gui.temp_ptr<std::shared_ptr<HeldGestures>>(kHeldGestures)) return held->get();
  if (!make) return nullptr;
  auto made = std::make_shared<HeldGestures>();
  gui.insert_temp(kHeldGestures, made);
  return made.get();
}

HeldGesture* find_held(HeldGestures* all, ImGuiID widget) {
  if (!all) return nullptr;
  const auto it = std::find_if(all->held.begin(), all->held.end(),
                               [widget](const HeldGesture& g) { return g.widget == widget; });
  return it == all->held.end() ? nullptr : &*it;
}

}  // namespace

void hold_gesture(GuiContext& gui, ImGuiID widget, framework::Param& param,
                  framework::ParamGestures& gestures) {
  HeldGestures* all = held_gestures(gui, true);
  if (find_held(all, widget)) return;
  if (!all->hooked) {
    // The memory entry outlives the toolkit context, whose hooks end with it.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Callback = end_undrawn_gestures;
    hook.UserData = all;
    ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
    all->hooked = true;
  }
  gestures.begin_set_parameter(param);
  all->held.push_back({widget, &param, &gestures, ImGui::GetFrameCount()});
}

bool gesture_held(GuiContext& gui, ImGuiID widget) {
  HeldGesture* g = find_held(held_gestures(gui, false), widget);
  if (g) g->drawn = ImGui::GetFrameCount();
  return g != nullptr;
}

void release_gesture(GuiContext& gui, ImGuiID widget) {
  HeldGestures* all = held_gestures(gui, false);
  if (HeldGesture* g = find_held(all, widget)) {
    g->gestures->end_set_parameter(*g->param);
    all->held.erase(all->held.begin() + (g - all->held.data()));
  }
}

void end_held_gestures(GuiContext& gui) {
  HeldGestures* all = held_gestures(gui, false);
  if (!all) return;
  // Taken out first: an end that reaches the host may come back into the editor.
  std::vector<HeldGesture> open = std::move(all->held);
  all->held.clear();
  for (const HeldGesture& g : open) g.gestures->end_set_parameter(*g.param);
}

void slider_gesture(GuiContext& gui, ImGuiID widget, framework::Param& param,
                    framework::ParamGestures& gestures, bool held, std::optional<float> changed_to) {
  const bool open = gesture_held(gui, widget);
  if (changed_to) {
    if (held && !open) hold_gesture(gui, widget, param, gestures);
    if (held || open) {
      gestures.set_parameter_normalized(param, *changed_to);
    } else {
      gestures.set_in_one_gesture(param, *changed_to);
    }
  }
  if (!held) release_gesture(gui, widget);
}

Response length_with_unit(GuiContext& gui, framework::FloatParam& size, framework::ParamGestures& gestures,
                          float max_cm) {
  const float hi = nan_max(max_cm, 6.0f);
  // Only the upper end caps what is shown: a smaller stored size stays as it is until the slider moves.
  const float held = size.unmodulated_value();
  float cm = held > hi ? hi : held;
  const float start = cm;
  ImGui::SetNextItemWidth(length_slider_width(ImGui::GetContentRegionAvail().x));
  ImGui::PushID(&size);
  LengthActivity activity;
  const auto stored_as = [&size](float typed) { return size.preview_plain(size.preview_normalized(typed)); };
  length_slider_body(gui, "size", cm, 5.0f, hi, length_units_imperial(), false, stored_as, activity);
  const ImGuiID gesture_key = ImGui::GetID("size_gesture");
  ImGui::PopID();
  Response r = activity.track;
  r.held = false;
  // One drag is one host gesture, from its first change to the release. A held slider repeats its
  // value every frame; only a value the parameter does not hold yet is sent.
  const float normalized = size.preview_normalized(cm);
  r.changed = cm != start && normalized != size.unmodulated_normalized();
  slider_gesture(gui, gesture_key, size, gestures, activity.held,
                 r.changed ? std::optional<float>(normalized) : std::nullopt);
  return r;
}

}  // namespace qlr
