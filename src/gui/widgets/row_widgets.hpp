#pragma once
// Row widgets that the panels of several pages share: the note-kind combo of tempo-synced times and the
// thin separator between groups of rows. [main-thread]

#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// The kind shown for a note-kind value: 1 "Triplet", 2 "Dotted", everything else "Straight".
size_t shown_note_kind(size_t value);
std::string_view note_kind_label(size_t kind);
/// The closed combo's width with `available` points left.
float note_kind_combo_width(float available);

/// The note-kind combo under the id text; a click on an entry (also the selected one) is one host
/// gesture on the parameter.
Response note_kind_combo(GuiContext& gui, const char* id, framework::EnumParam& kind, framework::ParamGestures& gestures);

/// A full-width, 9-point strip with a 1-point divider from 6 points after its left to 6 before its right.
void separator_line(GuiContext& gui);

}  // namespace qlr
