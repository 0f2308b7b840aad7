#pragma once
// SCRIPTORIVM, the scale composer: a modal window over the editor in which the user writes a Scala
// scale degree by degree (Name, Story, the degree list). It edits a private draft in the tuning page
// state and never touches the sound; its one output is "<name>.scl" in the Scales folder. Closing it
// (✕ or Escape) keeps the draft, DISCARD throws it away.
//
// The widgets are [main-thread]; the values the window derives from the draft are pure.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/tuning_state.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// The name with Unicode white space trimmed at both ends.
std::string composer_trimmed_name(std::string_view name);
/// A name that is not blank and at least one degree.
bool composer_can_save(std::string_view name, const std::vector<ScaleDegree>& degrees);
/// "<Scales>/<stem>.scl", the stem being the trimmed name with "/", "\" and ":" as "-"; nothing
/// without a Scales folder.
std::optional<std::filesystem::path> composer_target_path(const std::optional<std::filesystem::path>& folder,
                                                          std::string_view name);
/// The last degree's cents when above 1, else 1200 (also for no degrees).
double composer_period_cents(const std::vector<ScaleDegree>& degrees);
/// The notice line: a new scale, editing the target itself, or editing a copy of it.
std::string composer_notice(const std::optional<std::string>& target, std::string_view name);
/// The scale SAVE writes: the trimmed name, the trimmed story (the name when blank), the degrees.
Scale composer_scale(std::string_view name, std::string_view story, const std::vector<ScaleDegree>& degrees);

/// The ruler's x of a degree: 10 px inside the ends, by its share of the period, clamped to the ends.
float ruler_tick_x(float left, float width, double cents, double period_cents);
/// The degree whose tick is nearest to the pointer (the first of equals), when nearer than 9 px.
std::optional<std::size_t> ruler_pick(const std::vector<float>& ticks, float pointer_x);

/// SAVE / OVERWRITE: writes the draft into the Scales folder (whole or not at all), drops the library
/// listing and makes the trimmed name the target. A failure posts "Save failed  ·  <reason>" at `now`
/// and leaves the target as it was. False when nothing was written.
bool save_composer_draft(GuiState& state, double now);
/// DISCARD: empties the name, the story and the degrees, forgets the target and closes. The
/// selection and the add fields keep their values.
void discard_composer_draft(GuiState& state);

/// The window's content, once per frame while the composer is open.
void scale_composer(GuiContext& gui, GuiState& state);

/// While the composer is open: the vignette and a layer over the whole editor that takes the pointer,
/// Escape closing it, and the window "scriptorium" at the centre holding `scale_composer`.
void host_scale_composer(GuiContext& gui, GuiState& state);

}  // namespace qlr
