/*
 * Draws the controls that put a scale on part of the keyboard and carries out the apply. The key
 * fields write the two split ends into the state in whichever order the user leaves them; the
 * apply sorts them into a span. It then builds one table from the entry and the root and merges
 * the span's keys into each picked oscillator's own table. Both key fields share one typing
 * record, so at most one of them is a text field at a time.
 */
#include "gui/tuning/room_apply.hpp"

#include <cmath>
#include <cstring>
#include <variant>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/tuning/tuning_apply.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/text.hpp"

namespace qlr {

namespace {

constexpr std::uint8_t kLowestKey = 0, kHighestKey = 127;
constexpr float kKeyFieldWidth = 34, kKeyFieldHeight = 14;
constexpr int kFocusWaitFrames = 3;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/// One key field: dragged at 0.25 keys per pixel, or typed into after a double-click or Ctrl+click
/// (the toolkit's own text entry reads numbers through the C locale, so the field reads them itself).
void key_field(GuiContext& gui, const char* id, std::uint8_t& key, std::string_view hover, KeyFieldTyping& typing) {
  const ImGuiID field = ImGui::GetID(id);
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(3, std::max(0.0f, (kKeyFieldHeight - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(kKeyFieldWidth);
  if (typing.field == field) {
    // Both fields call their text input ##typed, so the pushed id keeps their ImGui IDs apart.
    ImGui::PushID(id);
    if (typing.focus) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##typed", typing.text, sizeof typing.text, ImGuiInputTextFlags_AutoSelectAll);
    const bool active = ImGui::IsItemActive();
    ImGui::PopID();
    // The field takes the keyboard a frame or two after the request; it is done once it lets go
    // (Enter, Escape, a click elsewhere) or when it never took the keyboard.
    if (active) {
      typing.focus = false;
      typing.wait = 0;
    } else if (typing.focus && typing.wait > 0) {
      --typing.wait;
    } else {
      // Text that isn't a number leaves the key as it was. After Escape ImGui has put the starting
      // text back, so the parse returns the key the typing began with.
      if (const std::optional<std::uint8_t> typed = parse_typed_key(typing.text)) key = *typed;
      typing = KeyFieldTyping{};
    }
  } else {
    std::uint8_t value = key;
    // NoInput turns off ImGui's own Ctrl+click text entry, which would otherwise compete with the
    // one started below.
    ImGui::DragScalar(id, ImGuiDataType_U8, &value, 0.25f, &kLowestKey, &kHighestKey, "%u",
                      ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    key = safe_clamp(value, kLowestKey, kHighestKey);
    const bool ctrl_click = ImGui::IsItemActivated() && ImGui::GetIO().KeyCtrl;
    const bool double_click = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (ctrl_click || double_click) {
      typing = KeyFieldTyping{};
      typing.field = field;
      typing.focus = true;
      typing.wait = kFocusWaitFrames;
      const std::string text = integer_text(key);
      // The fresh record is all zeros, so copying at most 15 of the 16 bytes leaves the text
      // terminated.
      std::memcpy(typing.text, text.data(), std::min(text.size(), sizeof typing.text - 1));
      // The press has made the drag field active; releasing it stops the held mouse from dragging
      // the value while the text field takes over.
      ImGui::ClearActiveID();
    }
  }
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered() && typing.field != field) show_tooltip(gui, hover);
  report_item(gui, id + 2, rect);  // the name without "##"
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

/// A text of the split row, centred on the key fields' height.
void row_text(GuiContext& gui, std::string_view text, float size, Rgba8 colour, float row_top) {
  // The row's top comes from the caller, since centring each text moves the cursor's height and
  // later items would otherwise drift down the row.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                   row_top + (kKeyFieldHeight - text_size(gui, kProportional, size, text).y) / 2));
  label(gui, text, size, colour);
}

}  // namespace

KeySpan key_span(std::uint8_t first, std::uint8_t last) {
  // The two ends may be dragged past each other: 72 and 60 give 60 to 72.
  return KeySpan{std::min(first, last), std::max(first, last)};
}

std::string split_label(std::string_view name, KeySpan span) {
  std::string label(name);
  // The whole keyboard keeps the bare name; a split from 48 to 59 appends " · 48–59".
  if (span.whole()) return label;
  label += " \u00b7 ";
  append_integer(label, span.lo);
  label += "\u2013";
  append_integer(label, span.hi);
  return label;
}

std::string room_root_line(const ScaleEntry& entry, std::uint8_t root_key, double root_hz) {
  if (std::holds_alternative<TuningSource::Frequencies>(entry.source.value)) {
    return "root key " + integer_text(root_key) + " \u2014 absolute set: the Hz ARE the point (root Hz ignored)";
  }
  return "root: key " + integer_text(root_key) + " \u00b7 " + tuning::format_fixed(root_hz, 2) +
         " Hz (set in TABVL\u00c6)";
}

std::optional<std::uint8_t> parse_typed_key(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::optional<double> value = parse_float<double>(text);
  // Infinity and NaN are refused instead of clamped. Finite numbers are rounded first, halves away
  // from zero, then held to the range: 60.5 gives 61, -3 gives 0 and 200 gives 127.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return saturating_cast<std::uint8_t>(safe_clamp(std::round(*value), 0.0, 127.0));
}

KeyTable merge_key_span(const KeyTable& base, const KeyTable& scale, KeySpan span) {
  KeyTable merged = base;
  // Expects an ordered span with hi at most 127, as key_span makes from valid keys. Both ends are
  // included, so 60 to 72 replaces 13 keys; with lo above hi nothing would be copied.
  for (std::size_t k = span.lo; k <= span.hi; ++k) merged[k] = scale[k];
  return merged;
}

void apply_entry_to_oscillators(GuiState& state, core::EngineMessageSender* messages, const ScaleEntry& entry) {
  const std::optional<KeyTable> table =
      tuning_to_key_table(entry, state.tuning_reference_key, state.tuning_reference_hz);
  if (!table) return;
  const KeySpan span = key_span(state.tuning_key_low, state.tuning_key_high);
  const std::string label = split_label(entry.name, span);
  const std::uint8_t mask = state.tuning_osc_mask;
  // Each oscillator keeps its own keys outside the split; each goes through the common apply (which
  // repairs the table), and the flags it sets make the whole apply one undo step.
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    const auto bit = static_cast<std::uint8_t>(1u << k);
    // With mask 5, oscillators 0 and 2 are applied in turn, each under its own bit alone, since
    // their merged tables may differ outside the span.
    if (!(mask & bit)) continue;
    apply_table_to_oscillators(state, messages, merge_key_span(state.patch.tuning[k], *table, span), bit, label);
  }
}

void key_split_row(GuiContext& gui, std::uint8_t& first, std::uint8_t& last, KeyFieldTyping& typing) {
  const Rgba8 muted = palette_colour(14);
  const float top = ImGui::GetCursorScreenPos().y;
  row_text(gui, "CLAVES", 8.0f, muted, top);
  ImGui::SameLine();
  key_field(gui, "##split_first", first, "First key of the split (MIDI note)", typing);
  ImGui::SameLine();
  row_text(gui, "\u2013", 9.0f, muted, top);
  ImGui::SameLine();
  key_field(gui, "##split_last", last, "Last key of the split (MIDI note)", typing);
  if (first != 0 || last != 127) {
    ImGui::SameLine();
    push_font(gui, kProportional, 9.5f);
    const bool reset = ImGui::SmallButton("\u27f2");
    ImGui::PopFont();
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    report_item(gui, "split_whole", rect);
    if (ImGui::IsItemHovered()) show_tooltip(gui, "Whole keyboard (0\u2013127)");
    // The fields above are already drawn, so the full range shows from the next frame.
    if (reset) {
      first = 0;
      last = 127;
    }
  }
  ImGui::SameLine();
  row_text(gui, "polytonal split: only these keys take the scale", 7.0f, linear_multiply(muted, 0.8f), top);
}

void room_apply_controls(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                         const ScaleEntry& entry, KeyFieldTyping& typing) {
  const Rgba8 muted = palette_colour(14);
  label(gui, room_root_line(entry, state.tuning_reference_key, state.tuning_reference_hz), 7.5f, muted);
  add_space(2);
  key_split_row(gui, state.tuning_key_low, state.tuning_key_high, typing);
  add_space(2);
  osc_mask_toggles(gui, state);
  add_space(3);
  // Asked after the toggles, so the notice fits the mask as just changed.
  if (const unsigned fixed = fixed_targets(state); fixed != 0) {
    fixed_oscillators_notice(gui, fixed, state, messages);
    add_space(3);
  }
  // APPLICA in a scope of its own, disabled (greyed, deaf to clicks) while no oscillator is picked,
  // the mask being what the toggles above left in this frame.
  const bool enabled = state.tuning_osc_mask != 0;
  ImGui::PushID("room_apply");
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Remembers where APPLICA's vertices begin, so that the fade below dims them and leaves the
  // controls drawn earlier alone.
  const int first_vertex = dl.VtxBuffer.Size;
  ImGui::BeginDisabled(!enabled);
  const Response apply = hint_label(gui, "APPLICA \u00b7 SET TVNING", false, palette_colour(4));
  // A plain hover test reports nothing on a disabled item, and the tooltip is needed exactly then.
  // The call must follow the label directly, as it asks about the last item.
  const bool resting = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::EndDisabled();
  ImGui::PopID();
  if (!enabled) {
    fade_vertices(dl, first_vertex, ImGui::GetStyle().DisabledAlpha);
    if (resting) show_tooltip(gui, "Pick at least one oscillator.");
  } else if (apply.clicked) {
    apply_entry_to_oscillators(state, messages, entry);
  }
}

}  // namespace qlr
