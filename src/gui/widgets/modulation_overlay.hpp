#pragma once
// The modulation overlay that modulatable knob cells call after their control; it is built with the
// modulation panels.

#include "gui/modfx/mod_overlay.hpp"
