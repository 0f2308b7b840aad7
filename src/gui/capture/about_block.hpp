#pragma once
// The About block of the about window: the maker's emblem, the product's name and version, a line for a
// newer release, the motto and the maker's logotype, each row centred; text fallbacks for missing
// images.

#include <optional>

#include "framework/editor/gl_painter.hpp"
#include "framework/editor/gui_context.hpp"
#include "updates/update_types.hpp"

namespace qlr::capture_ui {

inline constexpr std::string_view kAboutName = "QUILLORA";
inline constexpr std::string_view kAboutMotto = "\u00b7 SICUT SUPERIUS \u00b7 ITA INFERIUS \u00b7";
inline constexpr std::string_view kAboutMaker = "un istrumento";
/// The maker's name in capitals, the logotype's fallback.
inline constexpr std::string_view kAboutMakerName = "ORVENDEL";
/// The emblem's fallback glyph.
inline constexpr std::string_view kAboutEmblemGlyph = "\u2609";

/// Draws the block from `status` (the frame's copy of the update state). [main-thread]
void update_banner(GuiContext& gui, const updates::UpdateStatus& status, const std::optional<TextureHandle>& emblem,
                   const std::optional<TextureHandle>& logotype);

/// The same with the update state read now. [main-thread]
void update_banner(GuiContext& gui, const std::optional<TextureHandle>& emblem,
                   const std::optional<TextureHandle>& logotype);

}  // namespace qlr::capture_ui
