#pragma once
// The header bar of an effects-rack section: fold chevron, title, a one-line summary and the on/off
// switch; and the framed body an open section draws its rows in. [main-thread]

#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

struct FxHeaderResult {
  FxOpenStep open;              // the open state after this frame's click, and what to store
  bool switch_clicked = false;  // the on/off switch was clicked
};

/// Draws the header of `section` at the layout cursor across the available width; `on` is the on
/// parameter's value at the frame's start. Scrolls the header to the top of the scroll area when
/// `fx_focus_request` names the section.
FxHeaderResult fx_section_header(GuiContext& gui, const GuiState& state, FxSection section, bool on,
                                 std::string_view summary);

/// The body frame of an open section; everything drawn between the two calls is inside it.
void fx_body_begin();
void fx_body_end();

/// Rows drawn between begin and end are faded like the toolkit's disabled items (custom painting
/// included) and take no input while `disabled`.
class FxFadedRows {
 public:
  explicit FxFadedRows(bool disabled);
  ~FxFadedRows();
  FxFadedRows(const FxFadedRows&) = delete;
  FxFadedRows& operator=(const FxFadedRows&) = delete;

 private:
  bool disabled_;
  int first_vertex_ = 0;
};

/// Text laid out on one row of at most `width` points: the text itself when it fits, else its longest
/// beginning that fits followed by "…" (cut between characters, anywhere).
std::string fit_one_row(GuiContext& gui, const FontFamily& family, float size, std::string_view text, float width);

}  // namespace qlr
