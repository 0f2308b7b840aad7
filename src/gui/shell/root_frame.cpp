#include "gui/shell/root_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/number_text.hpp"
#include "framework/log/log.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/value_texts.hpp"

namespace qlr {

namespace {

constexpr char LOG_TARGET[] = "quillora_v2::editor";

void publish_strip(GuiContext& gui, const std::optional<TextureHandle>& texture, const char* tex_key,
                   const char* layout_key) {
  if (!texture) return;
  const Texture& t = **texture;
  const FilmStripLayout layout = film_strip_layout(static_cast<float>(t.width()), static_cast<float>(t.height()));
  gui.insert_temp(tex_key, t.id());
  gui.insert_temp(layout_key, StripLayoutEntry{layout.frames, layout.horizontal});
}

std::optional<TextureHandle> decode_editor_image(GuiContext& gui, const ImageBytes& image_bytes,
                                                 std::string_view name, TextureOptions options,
                                                 bool log_failure) {
  const std::span<const uint8_t> bytes = image_bytes ? image_bytes(name) : embedded_image(name);
  auto texture = decode_png_texture(gui, name, bytes, options);
  if (!texture && log_failure) {
    fw::log::warn(LOG_TARGET,
              "the editor image \"" + std::string(name) + "\" cannot be decoded; it is drawn without it");
  }
  return texture;
}

}  // namespace

void publish_freq_decimals(const files::Prefs& prefs) {
  freq_display_decimals.store(prefs.freq_decimals, std::memory_order_relaxed);
}

namespace {

/// A block's attempts in this window and the toolkit time from which it may run again.
struct ImageRetry {
  std::uint32_t attempts = 0;
  double next_at = 0.0;
};
constexpr char IMAGE_RETRY_KEY[] = "editor_images_retry";
constexpr char BRAND_RETRY_KEY[] = "editor_brand_retry";

/// Whether the block under `key` runs in this pass, counting the attempt when it does. `first` tells
/// whether it is the window's first attempt (only that one logs what does not decode).
bool block_due(GuiContext& gui, const char* key, bool& first) {
  ImageRetry retry = gui.get_temp<ImageRetry>(key).value_or(ImageRetry{});
  const double now = gui.time();
  if (retry.attempts > 0 && now < retry.next_at) return false;
  first = retry.attempts == 0;
  ++retry.attempts;
  retry.next_at = now + image_retry_delay(retry.attempts);
  gui.insert_temp(key, retry);
  return true;
}

/// The knob strips, metal, frames and screws.
void load_image_block(GuiContext& gui, GuiState& state, const ImageBytes& image_bytes, bool log_failures) {
  if (!gui.painter()) return;
  auto decode = [&](std::string_view name, TextureOptions options = {}) {
    return decode_editor_image(gui, image_bytes, name, options, log_failures);
  };
  state.knob_strip_texture = decode("knob_strip");
  state.knob_strip_mb_texture = decode("knob_strip_mb");
  state.metal_texture = decode("brushed_metal", TextureOptions{.linear = true, .repeat = true});
  if (state.metal_texture) gui.insert_temp("metal_tex", (*state.metal_texture)->id());
  if (auto t = decode("bordo_sfondo")) state.canvas_frame_texture = std::move(t);
  if (auto t = decode("bordo_lissajous")) state.lissajous_frame_texture = std::move(t);
  state.screw_textures.clear();
  for (int i = 0; i < 4; ++i) {
    if (auto t = decode("screw_" + integer_text(i))) {
      gui.insert_temp(id_key("screw_tex", i), (*t)->id());
      state.screw_textures.push_back(std::move(*t));
    }
  }
}

/// The maker's symbol and logotype and the update service's emblem.
void load_brand_block(GuiContext& gui, GuiState& state, const ImageBytes& image_bytes, bool log_failures) {
  if (!gui.painter()) return;
  state.maker_symbol_texture = decode_editor_image(gui, image_bytes, "maker_symbol", {}, log_failures);
  state.maker_logotype_texture = decode_editor_image(gui, image_bytes, "maker_logotype", {}, log_failures);
  state.service_emblem_texture = decode_editor_image(gui, image_bytes, "service_emblem", {}, log_failures);
}

}  // namespace

double image_retry_delay(std::uint32_t attempts) {
  return attempts == 0 ? 0.0 : std::min(std::ldexp(1.0, static_cast<int>(std::min(attempts, 16u)) - 1), 30.0);
}

void load_editor_images(GuiContext& gui, GuiState& state, const ImageBytes& image_bytes) {
  // A context without a painter (a test or a bench) can hold no texture: every user draws its fallback.
  load_image_block(gui, state, image_bytes, true);
  load_brand_block(gui, state, image_bytes, true);
}

void editor_root_frame(GuiContext& gui, GuiState& state, const ShellPanels& panels, const PanelContext& context,
                       ImRect region) {
  set_theme_index(state.prefs.theme_navy);
  publish_freq_decimals(state.prefs);

  // The images load on the window's first pass; a block whose key image is still absent runs again
  // on a later pass, at growing intervals, so that a broken image costs a decode now and then and
  // never one per frame. Only the first attempt logs what does not decode.
  bool first = false;
  if (!state.knob_strip_texture && block_due(gui, IMAGE_RETRY_KEY, first))
    load_image_block(gui, state, panels.image_bytes, first);
  if (!state.maker_symbol_texture && block_due(gui, BRAND_RETRY_KEY, first))
    load_brand_block(gui, state, panels.image_bytes, first);
  publish_strip(gui, state.knob_strip_texture, "knob_strip_tex", "knob_strip_layout");
  publish_strip(gui, state.knob_strip_mb_texture, "knob_strip_tex_mb", "knob_strip_layout_mb");

  if (panels.top_bar) panels.top_bar(gui, state, context, region);
}

}  // namespace qlr
