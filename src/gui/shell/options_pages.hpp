#pragma once
// The options window's content: its tab column (GENERAL, EXPORT and, in the standalone, AUDIO & MIDI)
// and the open page; every option change is written to the preferences at once. Also the device
// listings that the AUDIO & MIDI page shows and their once-a-second MIDI rescan.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

namespace visual {
struct SharedRendererSlot;
}  // namespace visual

class SynthParams;

/// The audio devices of the running back-end.
struct AudioDeviceNames {
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
};

/// Installs how the audio devices are listed (the standalone's entry, once it knows its back-end).
/// [main-thread]
void set_audio_device_lister(std::function<AudioDeviceNames()> lister);

/// The three lists of the AUDIO & MIDI page: the running back-end's outputs and inputs, and the MIDI
/// input ports (empty lists where nothing can be listed). [main-thread]
DeviceLists list_device_names(core::SharedLiveMidiInput* midi);

/// The standalone's MIDI rescan: at most once a second unless forced; reconnects the chosen port when
/// it is back and keeps the page's MIDI list current. [main-thread]
void refresh_device_lists(GuiState& state, bool force);

/// The window's content inside the options area; the GENERAL page's visual rows edit the persisted
/// visual settings of `params` (none: only their headings), the EXPORT page shows the facts of the
/// renderer in `renderer_slot` (none while it has no renderer). [main-thread]
void options_window(GuiContext& gui, GuiState& state, ImRect area, SynthParams* params,
                    visual::SharedRendererSlot* renderer_slot = nullptr);

}  // namespace qlr
