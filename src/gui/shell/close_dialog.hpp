#pragma once
// Closing the standalone's window with unsaved edits asks first, as a DAW asks before it closes a
// project: Save (the window closes once the preset is written; without a preset file the save window
// opens first), Discard (it closes now), or Cancel (it stays). Without unsaved edits the window
// closes at once. A plug-in's editor closes with its host, which asks for itself.

namespace qlr {

struct FrameArgs;

/// Takes the window's close button and asks when the sound has unsaved edits; call it once per frame,
/// outside any window. [main-thread]
void close_dialog_step(FrameArgs& f);

}  // namespace qlr
