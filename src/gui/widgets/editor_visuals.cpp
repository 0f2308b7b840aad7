/*
 * Keeps one EditorVisuals record in the context's temporary store, where the getter and the setter
 * meet through the same key. Until a record is stored, the getter builds the dark defaults again
 * on each call.
 */
#include "gui/widgets/editor_visuals.hpp"

namespace qlr {

namespace {
const std::string kVisualsKey = "qlr_editor_visuals";

Rgba8 grey(uint8_t v) { return {v, v, v, 255}; }
}  // namespace

EditorVisuals dark_visuals() {
  // popup_shadow and slider_width are not assigned below, so they keep the struct's own defaults.
  EditorVisuals v;
  v.noninteractive = {grey(27), grey(27), {1.0f, grey(60)}, {1.0f, grey(140)}, 2.0f};
  // A stroke width of 0 means no outline in the inactive state.
  v.inactive = {grey(60), grey(60), {0.0f, {}}, {1.0f, grey(180)}, 2.0f};
  v.hovered = {grey(70), grey(70), {1.0f, grey(150)}, {1.5f, grey(240)}, 3.0f};
  v.active = {grey(55), grey(55), {1.0f, grey(255)}, {2.0f, grey(255)}, 2.0f};
  v.open = {grey(45), grey(27), {1.0f, grey(60)}, {1.0f, grey(210)}, 2.0f};
  v.selection_stroke = {1.0f, {192, 222, 255, 255}};
  v.selection_fill = {0, 92, 128, 255};
  v.faint_bg = {5, 5, 5, 0};
  v.extreme_bg = grey(10);
  v.window_fill = grey(27);
  v.window_stroke = {1.0f, grey(60)};
  v.panel_fill = grey(27);
  return v;
}

EditorVisuals editor_visuals(const GuiContext& gui) {
  if (auto v = gui.get_temp<EditorVisuals>(kVisualsKey)) return *v;
  return dark_visuals();
}

void set_editor_visuals(GuiContext& gui, const EditorVisuals& visuals) { gui.insert_temp(kVisualsKey, visuals); }

}  // namespace qlr
