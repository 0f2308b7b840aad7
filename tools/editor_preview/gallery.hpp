#pragma once
// The widget gallery: every shared editor widget on one page, over a real parameter set, a real message
// ring and an editor state whose key 60 overrides oscillator 0's gain. It reports what happens as text
// lines, for looking at it by hand and for the window tests that drive it with real input:
//
//   rect <name> <x> <y> <w> <h>                     once per widget, window points
//   begin|set|end <param-id> <normalized>           every host gesture call
//   message <variant> <osc> <key> <kind> <small>    every engine message pushed ("-" where none)
//   event <name> <result>                           other widget results

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/editor.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr {

struct GalleryOptions {
  bool quick = false;         // META editing off (the META switch starts off)
  bool navy = false;          // the NAVY palette
  bool vector_knobs = false;  // do not publish the knob strips: the knobs draw their vector face
  float knob_value = -1;      // when 0..1: the sample knobs' value as a fraction of their range
};

/// Writes one line (without its newline).
using GalleryOutput = std::function<void(std::string_view)>;

struct GalleryState;

/// The gallery's editor object: open it with a parameter setter; it draws one page per pass.
std::unique_ptr<Editor> gallery_editor(framework::WindowSize size, const GalleryOptions& options, GalleryOutput out);

}  // namespace qlr
