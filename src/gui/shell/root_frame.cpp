#include "gui/shell/root_frame.hpp"

#include "framework/log/log.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/value_texts.hpp"

namespace qlr {

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::editor";
// Set in a window's GUI context once its images were decoded; a new window has a new context.
constexpr char IMAGES_DECODED_KEY[] = "editor_images_decoded";

void publish_strip(GuiContext& gui, const std::optional<TextureHandle>& texture, const char* tex_key,
                   const char* layout_key) {
  if (!texture) return;
  const Texture& t = **texture;
  const FilmStripLayout layout = film_strip_layout(static_cast<float>(t.width()), static_cast<float>(t.height()));
  gui.insert_temp(tex_key, t.id());
  gui.insert_temp(layout_key, StripLayoutEntry{layout.frames, layout.horizontal});
}

std::optional<TextureHandle> decode_editor_image(GuiContext& gui, const ImageBytes& image_bytes,
                                                 std::string_view name, TextureOptions options) {
  const std::span<const uint8_t> bytes = image_bytes ? image_bytes(name) : embedded_image(name);
  auto texture = decode_png_texture(gui, name, bytes, options);
  if (!texture) {
    fw::log::warn(LOG_TARGET,
              "the editor image \"" + std::string(name) + "\" cannot be decoded; it is drawn without it");
  }
  return texture;
}

}  // namespace

void publish_freq_decimals(const files::Prefs& prefs) {
  freq_display_decimals.store(prefs.freq_decimals, std::memory_order_relaxed);
}

void load_editor_images(GuiContext& gui, GuiState& state, const ImageBytes& image_bytes) {
  // A context without a painter (a test or a bench) can hold no texture: every user draws its fallback.
  if (!gui.painter()) return;
  auto decode = [&](std::string_view name, TextureOptions options = {}) {
    return decode_editor_image(gui, image_bytes, name, options);
  };
  state.knob_strip_texture = decode("knob_strip");
  state.knob_strip_mb_texture = decode("knob_strip_mb");
  state.metal_texture = decode("brushed_metal", TextureOptions{.linear = true, .repeat = true});
  if (state.metal_texture) gui.insert_temp("metal_tex", (*state.metal_texture)->id());
  if (auto t = decode("bordo_sfondo")) state.canvas_frame_texture = std::move(t);
  if (auto t = decode("bordo_lissajous")) state.lissajous_frame_texture = std::move(t);
  state.screw_textures.clear();
  for (int i = 0; i < 4; ++i) {
    if (auto t = decode("screw_" + std::to_string(i))) {
      gui.insert_temp(id_key("screw_tex", i), (*t)->id());
      state.screw_textures.push_back(std::move(*t));
    }
  }
  state.maker_symbol_texture = decode("maker_symbol");
  state.maker_logotype_texture = decode("maker_logotype");
  state.service_emblem_texture = decode("service_emblem");
}

void editor_root_frame(GuiContext& gui, GuiState& state, const ShellPanels& panels, const PanelContext& context,
                       ImRect region) {
  set_theme_index(state.prefs.theme_navy);
  publish_freq_decimals(state.prefs);

  // Once per window: an image that does not decode stays absent and its users draw their fallback.
  if (!gui.get_temp<bool>(IMAGES_DECODED_KEY).value_or(false)) {
    load_editor_images(gui, state, panels.image_bytes);
    gui.insert_temp(IMAGES_DECODED_KEY, true);
  }
  publish_strip(gui, state.knob_strip_texture, "knob_strip_tex", "knob_strip_layout");
  publish_strip(gui, state.knob_strip_mb_texture, "knob_strip_tex_mb", "knob_strip_layout_mb");

  if (panels.top_bar) panels.top_bar(gui, state, context, region);
}

}  // namespace qlr
