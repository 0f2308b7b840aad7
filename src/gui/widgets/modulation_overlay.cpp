/*
 * Defines the uint32_t overload of modulation_overlay with an empty body.
 */
#include "gui/widgets/modulation_overlay.hpp"

namespace qlr {

void modulation_overlay(GuiContext&, const Response&, uint32_t, float, ModOverlayState) {}

}  // namespace qlr
