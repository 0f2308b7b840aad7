// The persisted fields: the editor window size, the engine state and the visual settings as texts
// that travel with the host's project. Each text is read completely before its member changes, and
// each member changes under its own write lock, one lock at a time.

#include <string>

#include "params/synth_params.hpp"
#include "state/records_json.hpp"

namespace qlr {

framework::PersistedFieldMap SynthParams::save_persisted_fields() {
  framework::PersistedFieldMap fields;
  fields.emplace(EDITOR_STATE_KEY, framework::editor_window_state_text(editor_state->size()));
  {
    std::string text;
    write_engine_state_compact(*engine_state.read(), text);
    fields.emplace(PLUGIN_STATE_KEY, std::move(text));
  }
  {
    std::string text;
    write_visual_settings_compact(*visual_settings.read(), text);
    fields.emplace(VISUAL_SETTINGS_KEY, std::move(text));
  }
  return fields;
}

void SynthParams::load_persisted_fields(const framework::PersistedFieldMap& fields) {
  // The map is in key order: "editor-state", then "plugin-state", then "visual-settings". A record
  // holding a number that is not finite (a 32-bit field given 1e39, say) is refused like one that does
  // not read: it would reach the engine and could never be saved readably again.
  for (const auto& [key, text] : fields) {
    if (key == EDITOR_STATE_KEY) {
      if (const auto size = framework::read_editor_window_state_text(text)) editor_state->set_size(*size);
    } else if (key == PLUGIN_STATE_KEY) {
      auto state = read_engine_state_text(text);
      if (state && !first_non_finite_field(*state)) engine_state.replace(std::move(state).value());
    } else if (key == VISUAL_SETTINGS_KEY) {
      auto look = read_visual_settings_text(text);
      if (look && !first_non_finite_field(*look)) visual_settings.replace(std::move(look).value());
    }
  }
}

}  // namespace qlr
