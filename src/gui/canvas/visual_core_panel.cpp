/*
 * Draws the canvas pass by pass and turns pointer input into camera moves or plate rotation.
 * visual_core_panel derives FrameFacts from parameters and modulation values, lays out the
 * overlays, handles gestures and paints the stage; run_pipeline then builds the field and asks
 * canvas_frame for a picture. That picture is rendered either inside the pass or on a worker
 * thread, and the two share one renderer slot behind a mutex. The lock belongs to the panel's own
 * scope, so captures and overlays can still use the slot after rendering. What lasts between
 * passes is kept in VisualCoreState, apart from the texture, which belongs to the window.
 */
#include "gui/canvas/visual_core_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>

#include "capture/recording.hpp"
#include "common/numeric.hpp"
#include "engine/engine_shared.hpp"
#include "framework/editor/gl_painter.hpp"
#include "framework/editor/response.hpp"
#include "framework/editor/ui_settings.hpp"
#include "framework/log/log.hpp"
#include "framework/params/param_set.hpp"
#include "gui/canvas/canvas_geometry.hpp"
#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/canvas/frame_pipeline.hpp"
#include "gui/canvas/visual_controls.hpp"
#include "gui/canvas/visual_settings_rows.hpp"
#include "gui/capture/bounce_control.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/screwed_panel.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"
#include "visual/core/field_easing.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/liquid_lab.hpp"
#include "visual/gpu/canvas_inputs.hpp"
#include "visual/gpu/scope_camera.hpp"
#include "workers/file_workers.hpp"

namespace qlr::canvas {



namespace {

// Key of the canvas texture in the window's temporary storage. run_pipeline takes a missing entry
// under this key, while a picture is kept, as the sign of a newly opened window.
constexpr char kTextureKey[] = "cymatic_view";
/// How much later than its backoff a down renderer's wake is asked for.
constexpr double RETRY_WAKE_MARGIN_SECONDS = 0.1;

ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }
Vec2 vec(ImVec2 v) { return {v.x, v.y}; }
ImRect rect_of(const Square& s) { return ImRect(im(s.min), im(s.max)); }
ImU32 col(Rgba8 c) { return c.packed(); }

/// Everything one frame derives before the canvas is painted.
struct FrameFacts {
  bool liquid = false;
  unsigned shape = 0;  // the container's when liquid, else the plate's
  VisualSums sums;
  visual::FieldMedium medium;
  VisualSettings look;
  ImRect canvas;
  Square stage, plate;
  // On the editor_seconds clock. The ring reveal and comet start times are subtracted from it, so
  // they must be stamped on the same clock.
  double time = 0.0;
};

// Gathers the parameters for medium_of. A set lab_figura overrides the liquid engine parameter;
// nullopt leaves the choice to that parameter.
MediumParams medium_params(const SynthParams& p, bool next_approach, std::optional<bool> lab_figura) {
  MediumParams m;
  m.liquid = p.substance_type.index() == 1;
  // Plate and liquid keep separate size parameters, so switching the substance brings back the
  // size last set for it.
  m.size_cm = m.liquid ? p.size_liquid.value() : p.size_scale.value();
  m.membrane_density = p.membrane_density.value();
  m.membrane_thickness_mm = p.membrane_thickness.value();
  m.membrane_tension = p.membrane_tension.value();
  m.membrane_elasticity_gpa = p.membrane_elasticity.value();
  m.liquid_density_gcm3 = p.liquid_density.value();
  m.liquid_viscosity_mpas = p.liquid_viscosity.value();
  m.liquid_surface_tension_mnm = p.liquid_surface_tension.value();
  m.refraction_index = p.liquid_refraction_index.value();
  m.liquid_depth_mm = p.liquid_depth.value();
  m.rotation_deg = p.plate_rotation.value();
  m.excite_x = p.excite_x.value();
  m.excite_y = p.excite_y.value();
  m.excite_focus = p.excite_focus.value();
  m.plate_shape = static_cast<unsigned>(p.plate_shape.index());
  m.container_shape = static_cast<unsigned>(p.container_shape.index());
  m.figura = lab_figura ? *lab_figura : p.liquid_engine.index() == 1;
  m.excitator_rig = p.plate_rig.index() == 1;
  m.suspension = p.liquid_rheology.index() == 1;
  m.next_approach = next_approach;
  return m;
}

// Without an engine all sources read as zero. Each one is loaded on its own with relaxed order, so
// values in one result may come from slightly different moments of the engine.
std::array<float, SOURCE_COUNT> source_values(const engine::EngineShared* shared) {
  std::array<float, SOURCE_COUNT> v{};
  if (!shared) return v;
  for (std::size_t i = 0; i < SOURCE_COUNT; ++i) v[i] = shared->mod_sources[i].load(std::memory_order_relaxed);
  return v;
}

// Frequency and amplitude of a partial come from a single load and so belong together;
// neighbouring partials may still stem from different engine updates. Without an engine all stay
// at their defaults.
std::array<visual::Partial, engine::PARTIAL_COUNT> partials_of(const engine::EngineShared* shared) {
  std::array<visual::Partial, engine::PARTIAL_COUNT> out{};
  if (!shared) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const engine::Partial p = shared->partials[i].load(std::memory_order_relaxed);
    out[i] = {p.frequency, p.amplitude};
  }
  return out;
}

// For one-off changes outside a drag: the gesture is opened and closed around the single value.
// Without a gesture sink the parameter stays as it is.
void set_plain(framework::ParamGestures* g, framework::FloatParam& p, float plain) {
  if (g) g->set_in_one_gesture(p, p.preview_normalized(plain));
}

// ---- Canvas gestures ----

constexpr float kPitchLimit = 1.55f;

// The order is yaw, pitch, zoom, roll, which run_pipeline relies on when it builds the projection.
// Zoom rests at 1, the rest at 0.
void reset_view(GuiState& s) { s.view_camera = {0.0f, 0.0f, 1.0f, 0.0f}; }

// Drags turn the camera by 0.01 per point, so 100 points to the right add 1.0 to the yaw. The
// camera is view state only: no parameter is touched and no gesture is opened.
void lissajous_gestures(GuiState& s, const Response& r, bool hovered) {
  float& yaw = s.view_camera[0];
  float& pitch = s.view_camera[1];
  float& zoom = s.view_camera[2];
  if (r.dragged) {
    yaw += 0.01f * r.drag_delta.x;
    pitch += 0.01f * r.drag_delta.y;
  }
  if (hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    const Vec2 scroll{io.MouseWheelH * kScrollPointsPerStep, io.MouseWheel * kScrollPointsPerStep};
    zoom = lissajous_scroll(yaw, pitch, zoom, kPinchFactor, scroll, io.KeyCtrl, io.KeyAlt);
  }
  // Clamped after both drag and scroll, so the pitch ends within ±1.55 whichever of them ran. That
  // is just short of π/2 (about 1.571).
  pitch = safe_clamp(pitch, -kPitchLimit, kPitchLimit);
  // Comes last so that the reset wins over a drag or scroll in the same pass.
  if (r.double_clicked) reset_view(s);
}

// One parameter gesture spans the whole drag: begun when it starts, fed by each moving pass, ended
// when it stops. The pointer shape is set even without parameters; the rest needs them.
void cymatics_gestures(GuiContext& gui, const PanelContext& c, const Response& r, const ImRect& canvas) {
  // Every button turns the plate, so the closed hand shows while any of them holds the canvas.
  const bool grabbed = r.held || (r.id != 0 && ImGui::GetActiveID() == r.id);
  if (r.hovered || grabbed)
    gui.request_pointer(grabbed ? platform::PointerShape::Grabbing : platform::PointerShape::Grab);
  if (!c.params) return;
  framework::FloatParam& rot = c.params->plate_rotation;
  if (r.drag_started && c.gestures) c.gestures->begin_set_parameter(rot);
  if (r.dragged && c.gestures) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Taken relative to the canvas centre, because the turn depends on where around the centre the
    // pointer moves. When drag_turn gives no angle, the plate keeps its rotation for this pass.
    const Vec2 p{mouse.x - canvas.GetCenter().x, mouse.y - canvas.GetCenter().y};
    if (const auto delta = drag_turn(p, vec(r.drag_delta))) {
      // Starts from the unmodulated value: adding the delta to a modulated one would write the
      // modulation into the parameter, again on every pass of the drag.
      const float a = turned_angle(rot.unmodulated_value(), *delta);
      c.gestures->set_parameter_normalized(rot, rot.preview_normalized(a));
    }
  }
  if (r.drag_stopped && c.gestures) c.gestures->end_set_parameter(rot);
  // Must follow the end of the drag gesture above, since set_plain opens a gesture of its own on
  // the same parameter.
  if (r.double_clicked) set_plain(c.gestures, rot, 0.0f);
}

// ---- Frame pipeline ----

/// Frames the canvas still renders after its inputs last changed: the renderer's picture comes a frame
/// or two after them.
constexpr int kCanvasSettleFrames = 3;

/// The canvas frame of this pass: rendered here when the canvas keeps within its budget or a capture
/// needs this very frame, else on the canvas's own thread (its newest finished picture is taken here).
/// `slot` is left locked in `lock` whenever the slot is free for the rest of the panel's frame.
std::optional<visual::ReadbackPixels> canvas_frame(GuiContext& gui, GuiState& s, const PanelContext& c,
                                                   VisualCoreState& core, CanvasFrameInputs& in, bool moving,
                                                   std::unique_lock<std::mutex>& lock,
                                                   visual::GpuRendererSlot*& slot) {
  // Nothing rendered yet counts as a change, so the first pass always arms the settle frames.
  const bool changed = !core.rendered_inputs || !in.same_picture(*core.rendered_inputs);
  // Example: a single change sets 3, and the renders of this and the next two passes count it down
  // to 2, 1 and 0. After that an unchanged, silent canvas is no longer rendered. While something
  // moves, the count is refilled on every pass.
  if (changed || moving) core.settle_frames = kCanvasSettleFrames;
  // A take or a snapshot keeps its own timing: its frames are rendered in the pass that records them.
  const bool own_timing = s.recording || s.auto_record_secs || s.snapshot_now || s.auto_snapshot_at;
  // An empty image keeps the canvas wanted after the settle frames have run out, so a renderer
  // that has not delivered its first picture is still asked for one.
  const bool wanted = core.settle_frames > 0 || core.image.empty() || own_timing;
  // The time budget of one canvas frame: 1/30 s when the frame divisor is 2, otherwise 1/60 s.
  const double period = static_cast<double>(frame_divisor() == 2 ? 2 : 1) / 60.0;

  std::optional<visual::ReadbackPixels> image;
  // The worker's result is collected before the path is chosen, so a picture it finished is not
  // lost when this pass renders by itself. The pace is fed by the finished flag, not by the
  // presence of a picture.
  if (core.worker) {
    bool finished = false;
    image = core.worker->take(finished);
    if (finished) core.pace.measured(core.worker->last_seconds());
  }
  // Does nothing when the slot is already held, so a non-null `slot` means that this pass owns the
  // mutex. The lock object is the caller's and outlives this function. The caller must have
  // checked that c.renderer_slot is not null.
  const auto lock_slot = [&] {
    if (!slot) {
      lock = std::unique_lock(c.renderer_slot->mutex);
      slot = &c.renderer_slot->slot;
    }
  };
  // Call this only once a frame has really been rendered or handed to the worker: it uses up one
  // settle frame and clears the scatter request, which `in` already carries.
  const auto rendered = [&] {
    core.rendered_inputs = in;
    if (core.settle_frames > 0) --core.settle_frames;
    s.scatter_sand = false;
  };
  // Captures force the in-pass path even when the pace asks for the worker, since a picture taken
  // by a later pass would not match the moment being recorded.
  if (!core.pace.apart(period) || own_timing) {
    if (!wanted) return image;
    // Waits for a frame of the canvas's thread that is still being rendered.
    lock_slot();
    // The clock starts after the lock is held, so time spent waiting for the worker is not counted
    // as rendering cost.
    const auto began = std::chrono::steady_clock::now();
    std::optional<visual::ReadbackPixels> here = render_canvas_frame(*slot, in, true);
    core.pace.measured(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    rendered();
    // The picture rendered just now is preferred; the worker's finished one fills in when this
    // render gave none.
    return here ? here : image;
  }
  if (!core.worker) core.worker = std::make_unique<CanvasWorker>(c.renderer_slot);
  // While the worker is busy the slot is not locked and `slot` stays null, so the pass does not
  // wait for it. The code after this must cope with a null slot.
  if (!core.worker->busy()) {
    lock_slot();
    // The thread takes the slot once this pass has let go of it.
    if (wanted && core.worker->start(in)) rendered();
  }
  // The picture of the frame in flight is taken by a later pass.
  if (core.worker->busy()) gui.request_repaint();
  return image;
}

/// Puts the canvas's picture into the window's texture, made on first use in each window.
void show_picture(GuiContext& gui, const VisualCoreState& core) {
  GlPainter* painter = gui.painter();
  if (!painter) return;
  const TextureHandle* held = gui.temp_ptr<TextureHandle>(kTextureKey);
  // A texture of the right width is updated in place; a missing one, or one of another width, is
  // replaced. Rows are tightly packed at four bytes per pixel, as repack_rows left them.
  if (held && *held && (*held)->width() == LIVE_SIDE) {
    painter->update_texture(**held, core.image, LIVE_SIDE * 4);
  } else {
    TextureOptions options;
    gui.insert_temp(kTextureKey, painter->create_texture_from_rows(LIVE_SIDE, LIVE_SIDE, core.image,
                                                                   LIVE_SIDE * 4, options));
  }
}

/// Steps 1 to 16 of the frame: returns whether this frame produced an image.
bool run_pipeline(GuiContext& gui, GuiState& s, const PanelContext& c, VisualCoreState& core, FrameFacts& f,
                  const std::array<visual::Partial, engine::PARTIAL_COUNT>& partials,
                  std::unique_lock<std::mutex>& lock, visual::GpuRendererSlot*& slot) {
  engine::EngineShared* shared = c.engine_shared;
  if (shared && take_newest_history(*shared, core.history)) core.has_history = true;
  const float sample_rate = shared ? shared->sample_rate.load(std::memory_order_relaxed) : 48000.0f;

  if (f.sums.medium_moves() || f.sums.look_moves()) gui.request_repaint();

  visual::FieldUniforms field;
  visual::synthesize_field_uniforms(field, partials, f.medium, visual::field_look_of(f.look),
                                    static_cast<float>(f.time), 0, core.scratch);
  const float bench = s.prefs.bench_pulse ? 1.0f : 0.0f;
  if (!f.liquid) {
    field.bench_pulse = bench;
    field.excite_sigma = 0.16f;
    // The plate is drawn from an eased record, not straight from the new field, so changes glide.
    // The record starts with the first field that has modes; until then a silent field is passed
    // on as it is. The liquid branch leaves the record alone.
    if (core.live_field) {
      visual::ease_field_uniforms(f.medium, *core.live_field, field, 1.0f / 60.0f, 1.0f, 1.0f);
      field = *core.live_field;
    } else if (field.num_modes > 0) {
      core.live_field = field;
    }
  } else {
    const visual::LiquidLabSettings lab = visual::liquid_lab_settings();
    visual::pack_liquid_field_uniforms(field, f.medium.figura, lab, f.medium);
    field.bench_pulse = bench;
    field.excite_sigma = 0.16f;
    field.sh_dt = 0.009f;
    // Keeps the packed values within fixed limits before they reach the renderer: an sh_eps of 1.2
    // goes on as 0.85, an sh_q of -0.1 as 0.
    field.sh_eps = safe_clamp(field.sh_eps, -0.8f, 0.85f);
    field.sh_q = safe_clamp(field.sh_q, 0.0f, 0.95f);
    field.sh_breath = 0.7f;
  }
  // The cone view's block takes the last two slots, which the liquid packing above fills too; the live
  // plate record never carries it, so the plate comes back as it was.
  if (s.lissajous_view && s.conus_view)
    visual::write_conus_block(field, visual::conus_look_of(f.look), partials, sample_rate);
  // paint_canvas_image uses this value later in the same pass, but paint_stage has already run, so
  // the stage glow follows one pass behind.
  s.field_excitation = field.excitation;
  // Stored before the renderer check below, so the overlays have the current field even when there
  // is no renderer slot.
  core.field = field;

  if (!c.renderer_slot) return false;
  const auto& cam = s.view_camera;
  const visual::ViewProjection vp =
      visual::scope_view_projection({.yaw = cam[0], .pitch = cam[1], .roll = cam[3], .zoom = cam[2]});
  core.trail_samples = trail_step(core.trail_samples, partials, sample_rate);
  core.view_projection = vp;
  core.trace_length = trail_count(core.trail_samples);
  core.look = f.look;
  // Sand settles, a trail fades and the retries of a renderer that is down need frames too.
  const bool sounding = std::any_of(partials.begin(), partials.end(),
                                    [](const visual::Partial& p) { return p.amplitude > 0.0001f; });
  const bool moving = sounding || field.num_modes > 0;
  CanvasFrameInputs in{.history = core.history,
                       .view_projection = vp,
                       .scope_view = s.lissajous_view,
                       .trace_length = core.trace_length,
                       .field = field,
                       .look = f.look,
                       .scatter_sand = s.scatter_sand};
  const auto image = canvas_frame(gui, s, c, core, in, moving, lock, slot);
  // The retry time is read from the slot, so it is only asked for while this pass holds it.
  // Example: a wait of 0.02 s seen 0.3 s into the pass is raised to 0.05 and asks for a wake after
  // 0.05 + 0.3 + 0.1 = 0.45 s.
  if (moving || core.settle_frames > 0) {
    gui.request_repaint();
  } else if (const std::optional<float> wait = slot ? visual::seconds_until_retry(*slot) : std::nullopt) {
    // A renderer that is down is tried again when its backoff has passed: one wake then, none before.
    // The delay counts from the pass's start, the backoff from now (the first pass of a window can
    // take most of a second before it reaches the canvas); a little more, so the wake finds it due.
    gui.request_repaint_after(std::max(*wait, 0.05f) + gui.seconds_into_pass() + RETRY_WAKE_MARGIN_SECONDS);
  }
  if (!image) {
    // A window opened again starts without a texture while the canvas keeps its picture, and renders
    // none while the picture stays the same: the new window shows the kept one.
    if (!core.image.empty() && !gui.temp_ptr<TextureHandle>(kTextureKey)) show_picture(gui, core);
    return false;
  }
  // Readback rows may be longer than the visible pixels, so they are copied into tight rows. If
  // that fails, the pass counts as having no image, and neither captures nor the texture are
  // updated.
  if (!repack_rows(image->bytes, image->bytes_per_row, LIVE_SIDE, core.image)) return false;

  // Needs core.image already filled with this picture and, if the slot was taken, its lock still
  // held.
  run_captures(gui, s, c, core, f.time, slot);
  show_picture(gui, core);
  return true;
}

// ---- Painting ----

void paint_stage(GuiContext& gui, GuiState& s, ImDrawList& dl, const FrameFacts& f) {
  dl.AddRectFilled(f.canvas.Min, f.canvas.Max, col(palette_colour(0)), 8.0f);
  const ImRect around(f.stage.min.x - 16, f.stage.min.y - 16, f.stage.max.x + 16, f.stage.max.y + 16);
  paint_view_labels(gui, dl, f.canvas, around, static_cast<float>(f.time));
  // A slow swing between 0 and 1, with a period of about 5.7 s (2π / 1.1). The glow below uses
  // only a fifth of it and so stays between 80 and 100 percent of the excitation.
  const float pulse = 0.5f + 0.5f * std::sin(1.1f * static_cast<float>(f.time));
  if (s.lissajous_view) {
    const float glow = std::min(s.field_excitation, 1.0f) * (0.8f + 0.2f * pulse);
    screwed_panel(gui, dl, rect_of(f.stage), glow);
    // Seven stacked discs fake a soft warm glow. Radii grow from 0.10 to 0.43 of the stage side
    // while alpha falls from 16 to 2, and the overlap makes the centre brightest.
    for (int i = 0; i < 7; ++i) {
      const float v = safe_clamp(16.0f - 2.2f * static_cast<float>(i), 2.0f, 255.0f);
      const auto a = static_cast<std::uint8_t>(v);
      dl.AddCircleFilled(im(f.stage.centre()), (0.10f + 0.055f * static_cast<float>(i)) * f.stage.side(),
                         IM_COL32(static_cast<int>(a / 3), static_cast<int>(a / 4), static_cast<int>(a / 8), a), 64);
    }
  }
  const float below = f.canvas.Max.y - f.stage.max.y;
  // The ruler and the motto line would share the space under the stage, so the motto gives way. It
  // also needs more than 36 points there, as it sits 25 below the stage.
  const bool ruler_shown = !s.lissajous_view && !f.liquid && f.look.show_geometry;
  if (below > 36.0f && !ruler_shown) paint_motto_line(gui, dl, ImVec2(f.stage.centre().x, f.stage.max.y + 25.0f));
}

// Paints back to front: frame, picture, then ornaments and shading. The texture may come from an
// earlier pass, so the canvas stays filled when this pass rendered nothing.
void paint_canvas_image(GuiContext& gui, GuiState& s, ImDrawList& dl, const FrameFacts& f, bool compact) {
  const TextureHandle* tex = gui.temp_ptr<TextureHandle>(kTextureKey);
  const bool has_image = tex && *tex;
  dl.PushClipRect(f.canvas.Min, f.canvas.Max, true);
  if (!s.lissajous_view && s.canvas_frame_texture && *s.canvas_frame_texture) {
    const Square fs = frame_square(vec(f.canvas.Min), vec(f.canvas.Max), compact);
    const ImU32 tint = compact ? col(premultiplied_from_straight(255, 255, 255, 150)) : IM_COL32_WHITE;
    dl.AddImage((*s.canvas_frame_texture)->id(), im(fs.min), im(fs.max), ImVec2(0, 0), ImVec2(1, 1), tint);
  }
  dl.PopClipRect();
  if (has_image) {
    Square where = f.plate;
    if (s.lissajous_view) where = square_at(f.plate.centre(), 0.93f * f.plate.side());
    dl.AddImage((*tex)->id(), im(where.min), im(where.max));
    report_item(gui, "canvas_picture", rect_of(where));
    paint_brand_marks(gui, dl, rect_of(f.plate), 1.0f);
  }
  if (s.lissajous_view) {
    dl.PushClipRect(f.canvas.Min, f.canvas.Max, true);
    if (s.lissajous_frame_texture && *s.lissajous_frame_texture) {
      const Square ls = square_at({f.stage.centre().x + 3.5f, f.stage.centre().y + 6.0f}, 1.45f * f.stage.side());
      dl.AddImage((*s.lissajous_frame_texture)->id(), im(ls.min), im(ls.max));
    }
    dl.PopClipRect();
    paint_soft_gradient(dl, f.canvas, 255.0f, 0.66f, 0.4f, 0.31f);
    paint_inner_shadow(dl, rect_of(f.stage));
    // The dial, motto ring and comet belong to the plate view, so the Lissajous view ends here
    // with its own shading.
    return;
  }
  if (f.look.show_dial) {
    const float theta = f.medium.rotation * 0.017453292f;
    const float fit = plate_fit(f.shape, theta);
    float fade = 1.0f;
    if (s.ring_reveal_start) {
      // Progress of the 2.6 s reveal: 1.3 s after the start the ring shows at half strength. A
      // start time still ahead gives a negative value, which is held at 0. Repaints are requested
      // only until it reaches 1.
      const double e = (f.time - *s.ring_reveal_start) / 2.6;
      if (e < 1.0) {
        gui.request_repaint();
        fade = static_cast<float>(std::max(e, 0.0));
      }
    }
    const float pulse = 0.5f + 0.5f * std::sin(1.1f * static_cast<float>(f.time));
    const float intensity = std::min(s.field_excitation, 1.0f) * (0.8f + 0.2f * pulse);
    const Outline outline{f.plate.centre(), f.plate.side() / 2, f.shape, 0.75f, theta, fit};
    paint_ring_motto(gui, dl, outline, intensity, fade);
    if (s.comet_started) {
      const double e = f.time - *s.comet_started;
      // The comet runs for 1.35 s and asks for repaints only during that time, so a finished one
      // does not keep the editor drawing.
      if (e >= 0.0 && e < 1.35) {
        paint_comet(dl, outline, static_cast<float>(e));
        gui.request_repaint();
      }
    }
  }
  paint_soft_gradient(dl, f.canvas, 210.0f, 0.62f, 0.4f, 0.56f);
}

}  // namespace

// Drains the queue and copies each snapshot over the last, so the one popped last remains. When
// nothing arrives `out` is left untouched and the previous history stays on show.
bool take_newest_history(engine::EngineShared& shared, visual::ScopePoints& out) {
  bool got = false;
  engine::HistorySnapshot* snap = nullptr;
  while (shared.history_filled.try_pop(snap)) {
    if (!snap) continue;
    static_assert(sizeof(engine::HistorySnapshot) == sizeof(visual::ScopePoints));
    // A raw byte copy between two different types: the assertion above stops the build if their
    // sizes ever differ. The copy must be done before hand_on, after which the buffer may be
    // refilled.
    std::memcpy(out.data(), snap->data(), sizeof(visual::ScopePoints));
    got = true;
    engine::hand_on(shared, shared.history_free, snap);
  }
  return got;
}

void start_recording(GuiState& s, GuiContext& gui, engine::EngineShared* shared) {
  if (s.recording) return;
  // Locking the weak pointer gives the request shared ownership of the engine state in place of
  // the raw pointer. It is null when there is no engine.
  capture::RecordingRequest request = capture::recording_request_for(
      shared ? shared->weak_from_this().lock() : nullptr, s.prefs.keep_bounce_data, s.prefs.video_quality,
      gui.time() + gui.seconds_into_pass());  // now, not when the pass began: the origin of the frames
  request.reveal = capture_ui::finished_capture_opener();
  Result<std::shared_ptr<capture::Recording>> started = capture::start_recording(std::move(request));
  if (started) {
    s.recording = std::move(started).value();
  } else {
    s.status_text = started.error();
  }
  gui.request_repaint();
}

void stop_recording(GuiState& s, engine::EngineShared* shared) {
  // The recording is moved out and the field then reset, so start_recording accepts a new one and
  // canvas_frame no longer renders in the pass on its account.
  capture::StopReport report = capture::stop_recording(std::move(s.recording), s.prefs.video_size, shared);
  s.recording.reset();
  if (report.offer) s.bounce_offer = std::make_shared<BounceOffer>(std::move(*report.offer));
  // One status line, worst news first: a failure hides a take failure, which hides the saved path.
  // With none of the three the old status stays. The bounce offer is kept in any of these cases.
  if (report.failure) {
    s.status_text = "RECORD fallito: " + *report.failure;
  } else if (report.take_failure) {
    s.status_text = "RECORD: " + *report.take_failure;
  } else if (report.mp4) {
    s.status_text = "RECORD salvato: " + report.mp4->string();
  }
}

void visual_core_panel(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect region, bool compact,
                       VisualCoreState& core) {
  FrameFacts f;
  f.time = editor_seconds(s);
  SynthParams* p = c.params;
  const visual::LiquidLabSettings lab = visual::liquid_lab_settings();
  std::optional<bool> lab_figura;
  // Inherit leaves this empty, so the parameter decides. Any other lab engine forces the choice:
  // true for Figura, false for the rest.
  if (lab.engine != visual::LiquidEngine::Inherit) lab_figura = lab.engine == visual::LiquidEngine::Figura;
  const MediumParams mp = p ? medium_params(*p, !lab.legacy, lab_figura) : MediumParams{};
  f.liquid = mp.liquid;
  // Shape indices above 4 fall back to 0, so a container index of 6 is drawn as shape 0.
  f.shape = f.liquid ? (mp.container_shape <= 4 ? mp.container_shape : 0) : (mp.plate_shape <= 4 ? mp.plate_shape : 0);
  const auto sources = source_values(c.engine_shared);
  f.sums = visual_sums(s.patch.mod_matrix, sources);
  VisualSettings settings = p ? p->visual_settings.copy() : VisualSettings{};
  f.look = modulated_look(settings, f.sums);
  // Applied after modulation, so a lab look that is not Inherit has the last word over both the
  // setting and its modulation.
  if (lab.look != visual::LiquidLook::Inherit) f.look.photo_mode = lab.look == visual::LiquidLook::Photo;
  f.medium = medium_of(mp, f.sums, size_limit_cm(settings, f.liquid));

  ImGui::SetCursorScreenPos(region.Min);
  ImGui::PushID("visual_core");
  ImGui::BeginGroup();
  if (compact) {
    compact_overlays(gui, s, c, region);
  } else {
    engraved_title(gui, "Zurezeze \u00b7 Visual Core", palette_colour(4));
    add_space(4);
    world_strip(gui, s, c, region.GetWidth(), f.liquid);
    add_space(4);
  }

  // The canvas: the rest of the region, at least 260 high.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = region.Max.x - at.x;
  // With 700 points left the canvas is 692 high, 8 being kept free below. With 200 left it is
  // still 260 and reaches past the region.
  const float h = std::max(region.Max.y - at.y - 8.0f, 260.0f);
  f.canvas = ImRect(at, ImVec2(at.x + w, at.y + h));
  f.stage = stage_square(vec(f.canvas.Min), vec(f.canvas.Max));
  const bool framed = !s.lissajous_view && s.canvas_frame_texture && *s.canvas_frame_texture;
  f.plate = framed ? framed_plate_square(vec(f.canvas.Min), vec(f.canvas.Max), compact) : f.stage;

  // Must come before sense_canvas, which leaves out the overlay areas; otherwise a drag on the
  // puck or a button would also turn the plate.
  const OverlayLayout overlays = overlay_layout(gui, s, f.canvas, f.stage, f.plate, f.medium, f.shape, f.liquid,
                                                f.look.show_geometry, compact);
  const ImGuiID canvas_id = ImGui::GetID("canvas");
  ImGui::ItemSize(f.canvas.GetSize());
  const Response r = sense_canvas(canvas_id, f.canvas, overlays);
  report_item(gui, "visual_canvas", f.canvas);
  s.tour_targets[1] = f.canvas;  // the guided tour's second step lights the canvas up
  if (s.lissajous_view) {
    lissajous_gestures(s, r, r.hovered);
  } else {
    cymatics_gestures(gui, c, r, f.canvas);
  }

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  paint_stage(gui, s, dl, f);

  // Read once, so the picture and the overlays of this pass show the same partials.
  const auto partials = partials_of(c.engine_shared);
  {
    // The lock is declared here so that it lasts through the overlays, which also get the slot. It
    // is released at the end of this block, and only then can a worker started in this pass begin
    // to render.
    std::unique_lock<std::mutex> lock;
    visual::GpuRendererSlot* slot = nullptr;
    // A pass that only takes input draws nothing: the canvas keeps its picture.
    const bool rendered = !gui.input_only_pass() && run_pipeline(gui, s, c, core, f, partials, lock, slot);
    if (!rendered) run_saved_followups(s, c, core, false);
    paint_canvas_image(gui, s, dl, f, compact);
    // Holds a pointer to core.field, not a copy, so it must not be kept beyond this pass.
    OverlayFrame of{f.canvas, f.stage, f.plate, f.medium, f.sums, f.shape, f.liquid, f.look, partials, compact, &core.field};
    canvas_overlays(gui, s, c, of, overlays, slot);
  }
  ImGui::EndGroup();
  ImGui::PopID();
  add_space(4);
}

std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)> visual_core_panel_contents() {
  // Shared ownership keeps the closure copyable, as std::function requires. Copies of one returned
  // function share a single state, while each call of this factory makes a new one.
  auto core = std::make_shared<VisualCoreState>();
  return [core](GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region, bool compact) {
    visual_core_panel(gui, state, context, region, compact, *core);
  };
}

}  // namespace qlr::canvas
