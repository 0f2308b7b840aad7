#include "gui/shell/root_frame.hpp"

#include "framework/editor/ui_settings.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {

std::optional<TextureHandle> decode_embedded(GuiContext& gui, std::string_view name, TextureOptions options = {}) {
  return decode_png_texture(gui, name, embedded_image(name), options);
}

void publish_strip(GuiContext& gui, const std::optional<TextureHandle>& texture, const char* tex_key,
                   const char* layout_key) {
  if (!texture) return;
  const Texture& t = **texture;
  const FilmStripLayout layout = film_strip_layout(static_cast<float>(t.width()), static_cast<float>(t.height()));
  gui.insert_temp(tex_key, t.id());
  gui.insert_temp(layout_key, StripLayoutEntry{layout.frames, layout.horizontal});
}

}  // namespace

void load_editor_images(GuiContext& gui, GuiState& state) {
  // A result replaces the strips even when absent, so a failed strip is tried again next pass.
  state.knob_strip_texture = decode_embedded(gui, "knob_strip");
  state.knob_strip_mb_texture = decode_embedded(gui, "knob_strip_mb");
  state.metal_texture = decode_embedded(gui, "brushed_metal", TextureOptions{.linear = true, .repeat = true});
  if (state.metal_texture) gui.insert_temp("metal_tex", (*state.metal_texture)->id());
  if (auto t = decode_embedded(gui, "bordo_sfondo")) state.canvas_frame_texture = std::move(t);
  if (auto t = decode_embedded(gui, "bordo_lissajous")) state.lissajous_frame_texture = std::move(t);
  for (int i = 0; i < 4; ++i) {
    if (auto t = decode_embedded(gui, "screw_" + std::to_string(i))) {
      gui.insert_temp(id_key("screw_tex", i), (*t)->id());
      state.screw_textures.push_back(std::move(*t));
    }
  }
}

void editor_root_frame(GuiContext& gui, GuiState& state, const ShellPanels& panels, ImRect region) {
  set_theme_index(state.prefs.theme_navy);
  set_freq_decimals(state.prefs.freq_decimals);

  if (!state.knob_strip_texture) load_editor_images(gui, state);
  publish_strip(gui, state.knob_strip_texture, "knob_strip_tex", "knob_strip_layout");
  publish_strip(gui, state.knob_strip_mb_texture, "knob_strip_tex_mb", "knob_strip_layout_mb");

  if (!state.maker_symbol_texture) {
    state.maker_symbol_texture = decode_embedded(gui, "maker_symbol");
    state.maker_logotype_texture = decode_embedded(gui, "maker_logotype");
    state.service_emblem_texture = decode_embedded(gui, "service_emblem");
  }

  if (panels.top_bar) panels.top_bar(gui, state, region);
}

}  // namespace qlr
