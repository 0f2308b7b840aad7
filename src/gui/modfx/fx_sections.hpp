#pragma once
// The bodies of the six effects-rack sections, each drawn inside its section's body frame while the
// section is open: the top row first, then the rows that are faded and inert while the section is
// switched off. Every edit is a host-parameter gesture; the modulatable rows hand the editor state
// and the engine-message ring to their modulation overlays. [main-thread]

#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/mod_overlay.hpp"

namespace qlr {

class SynthParams;

inline constexpr std::string_view kVivaDescription =
    "No voice is an exact copy: fixed per-voice offsets (detune, gain, envelope times) scaled by SLOP, plus a slow "
    "tuning walk per oscillator (DRIFT). The plate drifts with the sound.";
inline constexpr std::string_view kFilterDescription = "Cutoff and resonance accept modulations.";
inline constexpr std::string_view kToneDescription =
    "Spectral tilt at the output stage: dark \u2194 bright around ~700 Hz (\u00b16 dB). Center = untouched. The plate "
    "follows the same curve.";
inline constexpr std::string_view kChorusDescription =
    "Three voices in quadrature \u2014 analog ensemble width. Rate, depth and mix accept modulations.";
inline constexpr std::string_view kChorusPrevisTooltip =
    "ON: the ensemble also feeds the visual buses \u2014 the plate and the Lissajous shimmer with the chorus. OFF: "
    "audio only.";
inline constexpr std::string_view kReverbDescription =
    "Freeverb\u207a \u2014 pre-delay, diffusion, a moving tail. MIX accepts modulations.";
inline constexpr std::string_view kReverbPrevisTooltip =
    "ON: the reverb also feeds the visual buses \u2014 Lissajous and cymatics see the tail. OFF: audio output only.";
inline constexpr std::string_view kDelayDescription =
    "Tape-hearted: time changes GLIDE (the head slides \u2014 repitch, never a click); set TIME CHANGE to CLEAN to "
    "keep the pitch still. COLOR darkens or thins the tail on every pass; DIFFUSE turns echoes into a cloud; DUCK "
    "makes the delay breathe when you play. Time, feedback, diffusion and mix accept modulations. Feedback past "
    "100% self-oscillates, softly limited.";
inline constexpr std::string_view kFreezeTooltip =
    "Infinite loop: the ring keeps turning losslessly and the input is muted. Automatable \u2014 a performance "
    "gesture.";
inline constexpr std::string_view kDelayPrevisTooltip =
    "ON: the echoes also feed the visual buses \u2014 the plate and the Lissajous draw the returns. OFF: audio "
    "output only.";
inline constexpr std::string_view kSyncTooltip =
    "The echo follows the song tempo (host BPM \u2014 the architrave BPM in standalone).";
inline constexpr std::string_view kPingPongTooltip = "The input enters left and every pass crosses the stereo field.";

/// Vertical space of exactly `points` between the previous row and the next (beyond the item spacing).
void fx_space(float points);

/// What every body is handed.
struct FxBodyInputs {
  SynthParams* params = nullptr;
  framework::ParamGestures* gestures = nullptr;
  ModOverlayState overlay;  // the editor state and the message ring for the modulation rows
};

void viva_section_body(GuiContext& gui, bool on, const FxBodyInputs& in);
void filter_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in);
/// TONE's chip is lit by its own switch alone, so it stays lit under BYPASS.
void tone_section_body(GuiContext& gui, bool on, const FxBodyInputs& in);
void chorus_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in);
void delay_section_body(GuiContext& gui, bool on, bool active, bool synced, const FxBodyInputs& in);
void reverb_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in);

/// The filter kind combo "filter_kind"; a pick (also of the shown kind) is one gesture on `filter-kind`.
void filter_kind_combo(GuiContext& gui, framework::EnumParam& kind, framework::ParamGestures& gestures);

}  // namespace qlr
