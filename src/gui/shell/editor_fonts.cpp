/*
 * Sets up the editor's look for a GUI context: the typefaces linked into the program, and a style
 * built from the active palette. The window's open step calls register_fonts, and every frame
 * calls first_frame_setup, which registers the fonts if that is still to be done and then rebuilds
 * the style from scratch. One EditorVisuals value is filled from the palette and published for the
 * editor's own widgets, and the ImGui style is then derived from that same value. A palette change
 * therefore reaches both on the next frame.
 */
#include "gui/shell/editor_fonts.hpp"

#include <imgui.h>

#include <cstdint>
#include <span>

#include "gui/widgets/editor_visuals.hpp"
#include "gui/widgets/embedded_file.hpp"
#include "gui/widgets/theme_palette.hpp"

#ifndef QLR_FONT_DIR
#error "QLR_FONT_DIR must name the folder of the typefaces"
#endif

// The typefaces are linked into the program as they are and registered from these bytes.
#define QLR_EMBED_FONT(symbol, file) QLR_EMBED_FILE(symbol, QLR_FONT_DIR "/" file)

// Each use provides a pair of symbols, here qlr_font_plex_begin and qlr_font_plex_end, which
// register_fonts turns into a span.
QLR_EMBED_FONT(qlr_font_plex, "IBMPlexSans-Regular.ttf")
QLR_EMBED_FONT(qlr_font_cinzel, "Cinzel-Regular.ttf")
QLR_EMBED_FONT(qlr_font_fallback, "DejaVuSans.ttf")
QLR_EMBED_FONT(qlr_font_symbols, "Symbola-Symbols.ttf")
QLR_EMBED_FONT(qlr_font_mono, "DejaVuSansMono.ttf")
QLR_EMBED_FONT(qlr_font_script, "GreatVibes-Regular.ttf")

namespace qlr {

namespace {

const std::string kFontsRegisteredKey = "qlr_fonts_registered";

// The end pointer is exclusive, so the length is the plain difference. The span refers to bytes
// linked into the program, which outlast every GUI context.
FontData font_bytes(const uint8_t* begin, const uint8_t* end) {
  return FontData{std::span<const uint8_t>(begin, static_cast<size_t>(end - begin))};
}

// Only rescales, so 51 becomes 0.2. Alpha is not multiplied in, so the colour given must already
// be premultiplied.
ImVec4 to_vec4(Rgba8 c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// The toolkit's own colours are straight alpha; the painter draws premultiplied.
ImVec4 premultiplied(ImVec4 c) { return ImVec4(c.x * c.w, c.y * c.w, c.z * c.w, c.w); }

}  // namespace

void register_fonts(GuiContext& gui) {
  // The flag lives in the context's own store and a missing one reads as false, so a new window's
  // context registers again while later frames return here.
  if (gui.get_temp<bool>(kFontsRegisteredKey).value_or(false)) return;
  gui.insert_temp(kFontsRegisteredKey, true);

  FontDefinitions defs = FontDefinitions::toolkit_default();
  // The keys given here are the names the family lists below refer to; the two must match.
  defs.font_data["plex"] = font_bytes(qlr_font_plex_begin, qlr_font_plex_end);
  defs.font_data["cinzel"] = font_bytes(qlr_font_cinzel_begin, qlr_font_cinzel_end);
  defs.font_data["fallback"] = font_bytes(qlr_font_fallback_begin, qlr_font_fallback_end);
  // Symbols the fallback face lacks too (⏸, ⛶, …).
  defs.font_data["symbols"] = font_bytes(qlr_font_symbols_begin, qlr_font_symbols_end);
  // The monospace face of small number lines (the effects rack's summaries): the toolkit's own bitmap
  // face, shrunk, makes its dotted zero read as an eight.
  defs.font_data["mono"] = font_bytes(qlr_font_mono_begin, qlr_font_mono_end);
  // The order becomes plex, the toolkit's own faces, fallback, symbols. A family absent from the
  // defaults is skipped, not created.
  if (auto it = defs.families.find({FontFamily::Kind::Proportional, {}}); it != defs.families.end()) {
    it->second.insert(it->second.begin(), "plex");
    it->second.insert(it->second.end(), {"fallback", "symbols"});
  }
  if (auto it = defs.families.find({FontFamily::Kind::Monospace, {}}); it != defs.families.end()) {
    it->second.insert(it->second.begin(), "mono");
    it->second.insert(it->second.end(), {"fallback", "symbols"});
  }
  // Unlike the lookups above, this creates the family or replaces its whole list, so plex has to
  // be named as well.
  defs.families[kLapidary] = {"cinzel", "plex", "fallback", "symbols"};
  // The brand word's face, at the sizes the lettering scales through (Latin only: it spells one word).
  const FontFamily script = FontFamily::named("script");
  defs.font_data["script"] = font_bytes(qlr_font_script_begin, qlr_font_script_end);
  defs.families[script] = {"script"};
  defs.sizes[script] = {18, 22, 26, 30, 34, 38};
  gui.set_fonts(std::move(defs));
}

void first_frame_setup(GuiContext& gui) {
  register_fonts(gui);

  // Fields not set below keep the dark defaults, such as the noninteractive bg_stroke that colours
  // the separators.
  EditorVisuals v = dark_visuals();
  v.noninteractive.fg_stroke = {1.0f, palette_colour(14)};
  v.noninteractive.bg_fill = v.noninteractive.weak_bg_fill = palette_colour(2);
  v.inactive.bg_stroke = {1.0f, palette_colour(15)};
  v.inactive.fg_stroke = {1.0f, palette_colour(13)};
  v.inactive.bg_fill = v.inactive.weak_bg_fill = palette_colour(2);
  v.hovered.bg_stroke = {1.0f, linear_multiply(palette_colour(4), 0.7f)};
  v.hovered.fg_stroke = {1.0f, palette_colour(5)};
  v.hovered.bg_fill = v.hovered.weak_bg_fill = palette_colour(3);
  v.active.bg_stroke = {1.0f, palette_colour(4)};
  v.active.fg_stroke = {1.0f, palette_colour(5)};
  v.active.bg_fill = v.active.weak_bg_fill = palette_colour(3);
  v.open.bg_fill = v.open.weak_bg_fill = palette_colour(3);
  // The list holds pointers so that the loop changes v itself; the frame rounding below reads this
  // 5 back.
  for (WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open}) w->rounding = 5.0f;
  v.selection_stroke = {1.0f, palette_colour(4)};
  v.selection_fill = linear_multiply(palette_colour(6), 0.55f);
  v.faint_bg = palette_colour(2);
  v.extreme_bg = palette_colour(0);
  v.window_fill = palette_colour(0);
  v.window_stroke = {1.0f, palette_colour(15)};
  v.panel_fill = palette_colour(1);
  v.popup_shadow = Shadow{0, 2, 12, 0, {0, 0, 0, 160}};
  set_editor_visuals(gui, v);

  // The toolkit's own style, from the same values.
  ImGuiStyle& style = ImGui::GetStyle();
  // Resets the colours to straight alpha on every frame. Without it the loop below would multiply
  // its own results again: white at alpha 0.5 would go to 0.5, then 0.25 on the next frame.
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  // Has to run before the palette entries are written, since those are not to be multiplied again.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) c[i] = premultiplied(c[i]);
  c[ImGuiCol_Text] = to_vec4(v.inactive.fg_stroke.colour);
  c[ImGuiCol_TextDisabled] = to_vec4(v.noninteractive.fg_stroke.colour);
  c[ImGuiCol_WindowBg] = to_vec4(v.window_fill);
  // Fully transparent, so a child region shows the window behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  // Behind a modal dialog the editor is darkened with black at 150 of 255.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 150.0f / 255.0f);
  c[ImGuiCol_PopupBg] = to_vec4(v.window_fill);
  c[ImGuiCol_Border] = to_vec4(v.window_stroke.colour);
  c[ImGuiCol_FrameBg] = to_vec4(v.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_Button] = to_vec4(v.inactive.bg_fill);
  c[ImGuiCol_ButtonHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_ButtonActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_Header] = to_vec4(v.open.bg_fill);
  c[ImGuiCol_HeaderHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_TextSelectedBg] = to_vec4(v.selection_fill);
  c[ImGuiCol_CheckMark] = to_vec4(v.selection_stroke.colour);
  c[ImGuiCol_SliderGrab] = to_vec4(palette_colour(4));
  c[ImGuiCol_SliderGrabActive] = to_vec4(palette_colour(5));
  c[ImGuiCol_ScrollbarBg] = to_vec4(v.faint_bg);
  c[ImGuiCol_ScrollbarGrab] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_Separator] = to_vec4(v.noninteractive.bg_stroke.colour);
  c[ImGuiCol_ResizeGrip] = to_vec4(linear_multiply(palette_colour(4), 0.3f));
  c[ImGuiCol_ResizeGripHovered] = to_vec4(linear_multiply(palette_colour(4), 0.6f));
  c[ImGuiCol_ResizeGripActive] = to_vec4(palette_colour(4));
  style.FrameRounding = style.GrabRounding = v.inactive.rounding;
  style.ItemSpacing = ImVec2(6.0f, 5.0f);
  style.FramePadding = ImVec2(8.0f, 3.0f);
  // The root window pushes a border of 0 over this in editor_update, so the width applies to other
  // windows.
  style.WindowBorderSize = v.window_stroke.width;
  // Geometric anti-aliasing keeps a 1-point line on a pixel centre exactly one pixel wide, in its colour.
  style.AntiAliasedLinesUseTex = false;
}

}  // namespace qlr
