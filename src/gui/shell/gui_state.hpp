#pragma once
// The editor's state object: everything the editor keeps between frames and across window closes. It is
// touched only on the GUI thread, under the editor state's lock. The members here are those the window,
// the layout and the image loading use; the editor's sound, preset and tour state join them as the
// panels that use them are built.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/editor/gl_painter.hpp"

namespace qlr {

namespace core {
struct SharedLiveMidiInput;
}

/// The preference values the editor shell reads each frame.
struct EditorPrefs {
  uint8_t theme_navy = 0;     // 1: the NAVY palette, else AUREO
  uint8_t freq_decimals = 2;  // decimals of the frequency readout
};

struct GuiState {
  EditorPrefs prefs;

  // Window and view flags.
  bool compact_mode = false;
  bool options_open = false;
  uint8_t options_tab = 0;

  // Textures, absent until editor_root_frame loads them; freed with the state or at the next open.
  std::optional<TextureHandle> knob_strip_texture;
  std::optional<TextureHandle> knob_strip_mb_texture;
  std::optional<TextureHandle> metal_texture;
  std::optional<TextureHandle> canvas_frame_texture;
  std::optional<TextureHandle> lissajous_frame_texture;
  std::optional<TextureHandle> maker_symbol_texture;
  std::optional<TextureHandle> maker_logotype_texture;
  std::optional<TextureHandle> service_emblem_texture;
  std::vector<TextureHandle> screw_textures;
  std::map<std::string, std::optional<TextureHandle>> preset_thumbnails;

  /// The standalone's live MIDI input, filled on the first frame there; empty in the plug-in.
  std::shared_ptr<core::SharedLiveMidiInput> live_midi_link;
};

}  // namespace qlr
