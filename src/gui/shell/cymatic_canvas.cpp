#include "gui/shell/cymatic_canvas.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "engine/engine_shared.hpp"
#include "framework/editor/gl_painter.hpp"
#include "visual/core/field_easing.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr {

namespace {

constexpr std::uint32_t CANVAS_SIDE = 512;
constexpr char TEXTURE_KEY[] = "cymatic_view";

/// What the canvas keeps between frames (the texture belongs to the window, the rest to the editor).
struct CanvasState {
  std::optional<visual::FieldUniforms> live_field;
  visual::FieldSynthesisScratch scratch;
  visual::ScopePoints history{};
};

void draw_canvas(GuiContext& gui, const PanelContext& context, ImRect region, visual::SharedRendererSlot& shared,
                 CanvasState& canvas) {
  std::array<visual::Partial, engine::PARTIAL_COUNT> partials{};
  if (context.engine_shared) {
    for (std::size_t i = 0; i < partials.size(); ++i) {
      const engine::Partial p = context.engine_shared->partials[i].load(std::memory_order_relaxed);
      partials[i] = {p.frequency, p.amplitude};
    }
  }
  const VisualSettings look;
  const visual::FieldMedium medium = visual::steel_plate_medium(visual::SHAPE_SQUARE);
  visual::FieldUniforms fresh;
  const float now = static_cast<float>(gui.time());
  visual::synthesize_field_uniforms(fresh, partials, medium, visual::field_look_of(look), now, 0, canvas.scratch);
  fresh.excite_sigma = 0.16f;
  visual::FieldUniforms field = fresh;
  if (canvas.live_field) {
    visual::ease_field_uniforms(medium, *canvas.live_field, fresh, 1.0f / 60.0f, 1.0f, 1.0f);
    field = *canvas.live_field;
  } else if (fresh.num_modes > 0) {
    canvas.live_field = fresh;
  }

  std::optional<visual::ReadbackPixels> image;
  {
    std::lock_guard lock(shared.mutex);
    visual::ensure_gpu_renderer(shared.slot, CANVAS_SIDE);
    static const visual::ViewProjection identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    image = visual::render_frame_guarded(shared.slot, canvas.history, identity, false, 0, field, look);
  }

  GlPainter* painter = gui.painter();
  const TextureHandle* held = gui.temp_ptr<TextureHandle>(TEXTURE_KEY);
  if (image && painter && image->bytes.size() >= static_cast<std::size_t>(image->bytes_per_row) * CANVAS_SIDE) {
    if (held && *held && (*held)->width() == CANVAS_SIDE) {
      painter->update_texture(**held, image->bytes, image->bytes_per_row);
    } else {
      gui.insert_temp(TEXTURE_KEY, painter->create_texture_from_rows(CANVAS_SIDE, CANVAS_SIDE, image->bytes,
                                                                      image->bytes_per_row, TextureOptions{}));
      held = gui.temp_ptr<TextureHandle>(TEXTURE_KEY);
    }
  }
  if (held && *held) {
    const float side = std::min(region.GetWidth(), region.GetHeight());
    const ImVec2 centre = region.GetCenter();
    const ImVec2 min(centre.x - side / 2, centre.y - side / 2);
    ImGui::GetWindowDrawList()->AddImage((*held)->id(), min, ImVec2(min.x + side, min.y + side));
  }
  gui.request_repaint();
}

}  // namespace

std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)> cymatic_canvas_hook(
    std::shared_ptr<visual::SharedRendererSlot> slot) {
  auto canvas = std::make_shared<CanvasState>();
  return [slot = std::move(slot), canvas](GuiContext& gui, GuiState&, const PanelContext& context, ImRect region,
                                          bool) {
    if (slot) draw_canvas(gui, context, region, *slot, *canvas);
  };
}

}  // namespace qlr
