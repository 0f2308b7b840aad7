/*
 * Draws the centre canvas once per frame and asks for the next frame each time. Engine partials
 * and host parameters become a field record, which the shared GPU renderer turns into pixels;
 * these are uploaded to a texture kept in the window's temp store and drawn as a centred square. A
 * state object owned by the hook carries the eased field, the scope history and the trail length
 * from frame to frame. History snapshots circulate: they are popped from the engine's filled
 * queue, one is held, and replaced ones return through its free queue.
 */
#include "gui/shell/cymatic_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/engine_shared.hpp"
#include "framework/editor/gl_painter.hpp"
#include "params/synth_params.hpp"
#include "visual/core/field_easing.hpp"
#include "visual/core/field_synthesis.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/liquid_lab.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/renderer_slot.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace qlr {

namespace {

// Side of the rendered image and of the texture; the upload checks below depend on both being
// equal.
constexpr std::uint32_t CANVAS_SIDE = 512;
constexpr char TEXTURE_KEY[] = "cymatic_view";

// take_newest_history copies one type onto the other with memcpy, so their sizes must agree.
static_assert(sizeof(engine::HistorySnapshot) == sizeof(visual::ScopePoints), "one history is one point block");

/// What the canvas keeps between frames (the texture belongs to the window, the rest to the editor).
struct CanvasState {
  // The plate's eased field. It stays empty until a frame has modes, and liquid frames leave it
  // untouched, so a return to the plate eases on from the last plate state.
  std::optional<visual::FieldUniforms> live_field;
  visual::FieldSynthesisScratch scratch;
  visual::ScopePoints history{};
  engine::HistorySnapshot* held = nullptr;  ///< the newest snapshot, taken from `held_from`
  engine::EngineShared* held_from = nullptr;
  // A float, so that easing steps smaller than one sample still add up.
  float trail_samples = 1024.0f;

  CanvasState() = default;
  // A copy would hold the same snapshot pointer and push it back to the engine twice.
  CanvasState(const CanvasState&) = delete;
  CanvasState& operator=(const CanvasState&) = delete;
  /// The held snapshot goes back to the engine with the editor, so reopening loses none.
  ~CanvasState() {
    // The engine's shared block must still exist when the last copy of the hook goes away.
    if (held && held_from) held_from->history_free.try_push(held);
  }
};

/// The scope world is shown when QLR2_VIEW says "liss" (until the panel's view switch arrives).
bool scope_view_requested() {
  const char* view = std::getenv("QLR2_VIEW");
  // The null test comes first because a string_view must not be built from a null pointer.
  return view && std::string_view(view) == "liss";
}

/// Keeps only the newest filled snapshot; every older one goes back to the engine's free pool.
void take_newest_history(engine::EngineShared& shared, CanvasState& canvas) {
  engine::HistorySnapshot* popped = nullptr;
  while (shared.history_filled.try_pop(popped)) {
    if (canvas.held) shared.history_free.try_push(canvas.held);
    canvas.held = popped;
    canvas.held_from = &shared;
  }
  // Copies the held snapshot even when nothing new arrived; before the first one the history stays
  // all zero.
  if (canvas.held) std::memcpy(canvas.history.data(), canvas.held->data(), sizeof canvas.history);
}

/// Three periods of the lowest audible partial, eased; kept through silence.
std::uint32_t trail_count(CanvasState& canvas, std::span<const visual::Partial> partials, float sample_rate) {
  // Zero means that no audible partial has been found yet.
  float lowest = 0.0f;
  for (const visual::Partial& p : partials) {
    if (p.frequency > 1.0f && p.amplitude > 0.0001f && (lowest == 0.0f || p.frequency < lowest)) lowest = p.frequency;
  }
  if (lowest > 0.0f) {
    // At 44100 Hz a lowest partial of 110 Hz asks for 3 * 44100 / 110 = 1203 samples. The limits
    // take over below about 32 Hz (4096) and above about 689 Hz (192).
    const float target = std::clamp(3.0f * std::max(sample_rate, 8000.0f) / lowest, 192.0f, 4096.0f);
    // Each call closes 12% of the gap, so from 1024 towards 1203 the next value is about 1045. The
    // pace follows the frame rate.
    canvas.trail_samples += 0.12f * (target - canvas.trail_samples);
  }
  return canvas.trail_samples > 0.0f ? static_cast<std::uint32_t>(canvas.trail_samples) : 0u;
}

/// The medium from the host parameters (unmodulated by the visual matrix until the panel takes over).
visual::FieldMedium medium_of(const SynthParams& p, const visual::LiquidLabSettings& lab) {
  // Starts from a complete steel plate, so any field not assigned below keeps a usable value.
  visual::FieldMedium m = visual::steel_plate_medium(visual::SHAPE_SQUARE);
  // Indices above 4 fall back to shape 0.
  const auto shape = [](std::size_t index) { return static_cast<std::uint8_t>(index <= 4 ? index : 0); };
  m.plate_shape = shape(p.plate_shape.index());
  m.vessel_shape = shape(p.container_shape.index());
  m.liquid = p.substance_type.index() == static_cast<std::size_t>(Substance::Liquid) ? 1 : 0;
  // The lab's engine setting wins over the host parameter unless it says Inherit.
  const bool figura = lab.engine != visual::LiquidEngine::Inherit
                          ? lab.engine == visual::LiquidEngine::Figura
                          : p.liquid_engine.index() == static_cast<std::size_t>(LiquidEngine::Figura);
  m.figura = figura ? 1 : 0;
  m.suspension = p.liquid_rheology.index() == static_cast<std::size_t>(Rheology::Suspension) ? 1 : 0;
  m.free_edge = p.plate_rig.index() == static_cast<std::size_t>(PlateRig::Excitator) ? 1 : 0;
  m.plate_size = (m.liquid ? p.size_liquid.value() : p.size_scale.value()) / 100.0f;
  m.rotation = p.plate_rotation.value();
  m.excite_x = p.excite_x.value();
  m.excite_y = p.excite_y.value();
  m.excite_focus = p.excite_focus.value();
  m.plate_density = p.membrane_density.value();
  m.plate_thickness = p.membrane_thickness.value() / 1000.0f;
  m.tension = p.membrane_tension.value();
  // The host parameters hold scaled figures: an elasticity of 200 becomes 2e11 here, as a
  // thickness of 1 becomes 0.001 above.
  m.youngs_modulus = p.membrane_elasticity.value() * 1e9f;
  m.liquid_density = p.liquid_density.value() * 1000.0f;
  m.viscosity = p.liquid_viscosity.value() * 0.001f;
  m.surface_tension = p.liquid_surface_tension.value() * 0.001f;
  if (m.liquid && !lab.legacy) {
    // Replaces the parameter's surface tension by a curve over density, so it must follow the
    // density assignment: 1000 gives 0.072, 13600 about 0.485. The clamp bounds the exponent for
    // densities outside that span.
    m.surface_tension =
        0.072f * std::exp(1.9074663f * std::clamp((m.liquid_density - 1000.0f) / 12600.0f, -0.2f, 1.2f));
  }
  m.refractive_index = p.liquid_refraction_index.value();
  m.liquid_depth = p.liquid_depth.value() / 1000.0f;
  return m;
}

void draw_canvas(GuiContext& gui, const PanelContext& context, ImRect region, visual::SharedRendererSlot& shared,
                 CanvasState& canvas) {
  std::array<visual::Partial, engine::PARTIAL_COUNT> partials{};
  if (context.engine_shared) {
    for (std::size_t i = 0; i < partials.size(); ++i) {
      // Each partial is loaded on its own with relaxed order, so the array may mix values from
      // neighbouring engine updates.
      const engine::Partial p = context.engine_shared->partials[i].load(std::memory_order_relaxed);
      partials[i] = {p.frequency, p.amplitude};
    }
  }
  const VisualSettings look;
  const visual::LiquidLabSettings lab = visual::liquid_lab_settings();
  const visual::FieldMedium medium =
      context.params ? medium_of(*context.params, lab) : visual::steel_plate_medium(visual::SHAPE_SQUARE);
  visual::FieldLook field_look = visual::field_look_of(look);
  if (lab.look != visual::LiquidLook::Inherit) field_look.photo_look = lab.look == visual::LiquidLook::Photo ? 1 : 0;
  visual::FieldUniforms fresh;
  const float now = static_cast<float>(gui.time());
  visual::synthesize_field_uniforms(fresh, partials, medium, field_look, now, 0, canvas.scratch);
  fresh.excite_sigma = 0.16f;
  visual::FieldUniforms field = fresh;
  // Liquid fields are drawn as packed, without easing. A plate eases its live field towards the
  // fresh one, and the first plate frame with modes becomes the live field, so easing never starts
  // from an empty record.
  if (medium.liquid) {
    visual::pack_liquid_field_uniforms(fresh, medium.figura, lab, medium);
    fresh.sh_dt = 0.009f;
    fresh.sh_eps = std::clamp(fresh.sh_eps, -0.8f, 0.85f);
    fresh.sh_q = std::clamp(fresh.sh_q, 0.0f, 0.95f);
    fresh.sh_breath = 0.7f;
    field = fresh;
  } else if (canvas.live_field) {
    // The step is a constant 1/60, not the measured frame time.
    visual::ease_field_uniforms(medium, *canvas.live_field, fresh, 1.0f / 60.0f, 1.0f, 1.0f);
    field = *canvas.live_field;
  } else if (fresh.num_modes > 0) {
    canvas.live_field = fresh;
  }

  const bool scope = scope_view_requested();
  float sample_rate = 44100.0f;
  if (context.engine_shared) {
    take_newest_history(*context.engine_shared, canvas);
    sample_rate = context.engine_shared->sample_rate.load(std::memory_order_relaxed);
  }
  const std::uint32_t trail = trail_count(canvas, partials, sample_rate);
  const visual::ViewProjection camera = visual::scope_view_projection(visual::ScopeView{});

  std::optional<visual::ReadbackPixels> image;
  {
    // The slot is shared, so preparing the renderer and rendering stay under one lock. The pixels
    // land in a local, which lets the texture upload run after the lock is released.
    std::lock_guard lock(shared.mutex);
    visual::ensure_gpu_renderer(shared.slot, CANVAS_SIDE);
    image = visual::render_frame_guarded(shared.slot, canvas.history, camera, scope, trail, field, look);
  }

  GlPainter* painter = gui.painter();
  const TextureHandle* held = gui.temp_ptr<TextureHandle>(TEXTURE_KEY);
  // The upload covers CANVAS_SIDE rows, so a shorter buffer is skipped rather than read past its
  // end.
  if (image && painter && image->bytes.size() >= static_cast<std::size_t>(image->bytes_per_row) * CANVAS_SIDE) {
    if (held && *held && (*held)->width() == CANVAS_SIDE) {
      painter->update_texture(**held, image->bytes, image->bytes_per_row);
    } else {
      gui.insert_temp(TEXTURE_KEY, painter->create_texture_from_rows(CANVAS_SIDE, CANVAS_SIDE, image->bytes,
                                                                      image->bytes_per_row, TextureOptions{}));
      // Looked up again because the earlier pointer was null or referred to the entry just
      // replaced.
      held = gui.temp_ptr<TextureHandle>(TEXTURE_KEY);
    }
  }
  // Runs without a new image too, which keeps the last texture on screen.
  if (held && *held) {
    // The largest centred square: a region of 800 by 600 gets a side of 600 with 100 free at the
    // left and right.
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
  // A std::function needs a copyable target and CanvasState is not copyable, so all copies of the
  // hook share one state.
  auto canvas = std::make_shared<CanvasState>();
  return [slot = std::move(slot), canvas](GuiContext& gui, GuiState&, const PanelContext& context, ImRect region,
                                          bool) {
    if (slot) draw_canvas(gui, context, region, *slot, *canvas);
  };
}

}  // namespace qlr
