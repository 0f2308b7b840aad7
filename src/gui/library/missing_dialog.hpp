#pragma once
// The missing-content dialog: which packages a waiting preset needs, each with its store page, and
// the choice between loading it anyway (neutral waves in the missing slots) and keeping the current
// sound. A modal over the editor; the editor frame acts on the answers after it. [main-thread]

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"

namespace qlr {

/// Package id → the names of its missing entries, in ascending order of id.
using MissingPackageGroups = std::map<std::string, std::vector<std::string>>;

struct MissingDialogAnswers {
  std::vector<std::string> links;  // store pages to open, one per click
  bool load_anyway = false;
  bool cancel = false;  // "Cancel", Escape or a click outside the dialog
};

/// The dialog's body inside the current window: heading, the preset's line, a row per package, the
/// two buttons. `store_base` is the maker's address (no links without one).
void missing_content_dialog(GuiContext& gui, std::string_view name, const MissingPackageGroups& groups,
                            std::string_view store_base, MissingDialogAnswers& answers);

/// The modal around the body, shown every frame while a preset waits.
MissingDialogAnswers missing_content_modal(GuiContext& gui, std::string_view name, const MissingPackageGroups& groups,
                                           std::string_view store_base);

}  // namespace qlr
