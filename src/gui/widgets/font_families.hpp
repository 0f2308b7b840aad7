#pragma once
// The editor's named font families.

#include "framework/editor/gui_context.hpp"

namespace qlr {

/// The named family for section titles, tab labels and captions.
inline const FontFamily kLapidary = FontFamily::named("lapidary");
/// The toolkit's proportional family (the editor's body text).
inline const FontFamily kProportional{};

}  // namespace qlr
