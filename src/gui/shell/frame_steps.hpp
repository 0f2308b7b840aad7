#pragma once
// The editor frame's own steps around the engine and host synchronisation: the standalone's device
// refresh and quit key, dropped files and their veil, the loader's hand-over of a preset's identity,
// computer-keyboard playing, the shortcuts, the undo check, the demonstration switches, the status
// line, the missing-package decision, the tour and the floating windows. editor_update runs them in
// the frame's fixed order; each returns at once when it has nothing to do. [main-thread]

#include <map>
#include <string>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/library/missing_dialog.hpp"
#include "gui/sound/wave_slots.hpp"
#include "gui/state/gui_state.hpp"
#include "workers/load_handover.hpp"

namespace qlr {

struct EditorHandles;
class SynthParams;

/// What every step is handed.
struct FrameArgs {
  GuiContext& gui;
  framework::ParamGestures& gestures;
  GuiState& state;
  const EditorHandles& handles;
  bool fixed_mode = false;
  bool meta_mode = false;
  bool standalone = false;
  bool meta_editing() const { return meta_mode && !fixed_mode; }
};

/// Steps 1 and 2: the standalone's once-a-second refresh and its quit shortcut (Ctrl+Q or Command+Q),
/// which closes the window as its close button does, so the program stops its audio and ends normally.
void frame_start_steps(FrameArgs& f);
/// Step 4: the veil while files hover over the window, and the import of a dropped WAV file.
void dropped_files_step(FrameArgs& f);
/// Step 5, after the host settings: the loaded preset's path and identity, its missing-package notes, a
/// record that waits for the missing-package decision, and the tuning save's result.
void loader_handover_steps(FrameArgs& f);
/// Steps 9 to 19: keyboard playing, undo and redo with the undo check, file and window shortcuts, the
/// stress setting, full screen, the demonstrations, the tuning room, the status line, the
/// missing-package dialog and the key-detect pulse.
void input_and_window_steps(FrameArgs& f);
/// Steps 22 and 23: the first-run tour, the update notice and check, the tour overlay, and the
/// plate-shape switches.
void tour_and_shape_steps(FrameArgs& f);
/// Step 25: the options, save-preset and About windows, then the tour card back in front.
void floating_windows_step(FrameArgs& f);

// ---- Pieces the steps are made of, for the tests ----

/// Step 10: redo (Command+Shift+Z, tried first) or undo (Command+Z), then the undo check.
void undo_steps(FrameArgs& f);

/// The save window's SAVE: the request from its fields, the sound as the host saves it with the current
/// view, written by a worker; closes the window. Nothing (the window stays open) without a file name or
/// a Presets folder, or with a folder outside it.
bool save_from_window(GuiState& state, SynthParams& params);

/// The view both saves write into the preset: the camera, Lissajous mode and cone view shown now.
ViewSnapshot saved_view(const GuiState& state);

/// Plays or releases the letter piano for this frame's key events (playing is possible only with
/// computer-keyboard play on, FIXED off and no text focus; otherwise every held note ends).
void qwerty_frame(FrameArgs& f, bool text_focus);

/// Takes a dropped WAV file: switches the drawer's oscillator to a slot that already holds it, or starts
/// its import into a free slot.
void take_dropped_wav(FrameArgs& f, const std::filesystem::path& wav);

/// Takes the loaded preset's path: its name, metadata (as its load worker read them; no file is read
/// here) and file identity, and marks it unedited.
void take_loaded_preset_path(GuiState& state, const LoadedFile& loaded, double now);

/// The missing-package dialog's view of a waiting record: the file stem and, per package in ascending
/// order of id, its missing entries' names in the record's order.
struct MissingContentView {
  std::string stem;
  MissingPackageGroups packages;
};
MissingContentView missing_content_view(const PendingPresetLoad& pending);

/// An editor without the visual core panel takes the saved preset's path here, without a thumbnail;
/// with the panel, the panel takes it (and gives the file its thumbnail). True when a saved path was
/// there.
bool pickup_saved_preset_without_canvas(GuiState& state);

/// "Load anyway": installs the waiting record as a normal load would (state, look, liquid lab, host
/// settings, path and notes), then raises the state generation, on a worker that builds its banks first.
void load_pending_anyway(GuiState& state, const std::shared_ptr<SynthParams>& params);

/// Opens the chosen store links: only https links under the maker's address, through the desktop
/// opener with an argument vector. Returns how many were opened.
size_t open_store_links(const std::vector<std::string>& links, std::string_view maker_url);

/// The status text of the one-time update notice.
inline constexpr std::string_view UPDATE_NOTICE_TEXT =
    "Quillora checks for updates once a day  ·  OPTIONS → GENERAL → UPDATES to turn it off";

}  // namespace qlr
