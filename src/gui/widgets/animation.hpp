#pragma once
// Value animation kept in the context's per-id memory: a value that moves linearly to a new target over
// a given time, asking for repaints while it moves. The first call under an id takes the target at once.

#include <string>

#include "framework/editor/gui_context.hpp"

namespace qlr {

/// The value to use this frame for the animation under key.
float animate_value(GuiContext& gui, const std::string& key, float target, float seconds);

}  // namespace qlr
