#pragma once
// The editor's state object: everything the editor keeps between frames and across window closes that
// is not a host parameter. It is built once per editor object (gui_state_new), lives inside the
// framework editor's lock and is touched only on the GUI thread, inside the open and frame steps.
//
// Panels never write the persisted engine state: they edit `patch` and `working_osc`, send their own
// engine messages and raise the edit flags (`patch_changed`, `undo_dirty`, `unsaved_edits`); the frame
// update moves the newer side into the others once per frame.
//
// Fields that belong to a single panel whose code is not here yet are held through a shared handle to
// a type that panel defines; the handle is empty until the panel fills it.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/osc_mirror.hpp"
#include "files/prefs.hpp"
#include "framework/editor/gl_painter.hpp"
#include "gui/state/library_state.hpp"
#include "state/host_snapshot.hpp"
#include "state/preset_file.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

namespace core {
struct SharedLiveMidiInput;
}
namespace capture {
class Recording;  // a running live recording (capture/recording.hpp)
}
namespace capture_ui {
struct CaptureOptionsState;  // the EXPORT page's takes list and armed deletion
}

// Types of the panels that keep a cache or a dialog in the state; each panel defines its own.
struct FolderNode;          // the user's wave folder tree
struct WavePackListing;     // the installed wavetable packages and their waves
class WaveLibraryWorker;    // the worker that lists the wave library off the GUI thread
struct ScaleListCache;      // the tuning room's scale list
struct TableDialogState;    // the live table's non-periodic table notice
struct ExportDialogState;   // the live table's export dialog
struct TuningPageState;     // the tuning pages' lists, selections, draft and live tables
struct TuningRoomState;     // the tuning room's search, sector, shown entry and typed key
struct BounceJob;           // a running video bounce
struct BounceOffer;         // a finished take offered for a bounce
struct SoundBankWait;       // a whole sound waiting for the banks a worker builds (engine_sync.hpp)

/// The current values of one oscillator's host parameter group.
using OscHostValues = core::OscParamsSnapshot;

/// Bit set of open collapsible sections.
using DrawerFlags = std::uint32_t;

/// One undo snapshot of the whole sound, without wavetable sample data.
struct HistoryEntry {
  QuilloraState state;
  std::vector<float> param_values;  // normalised, in the order of the parameter id table
  VisualSettings visual;
  HostSnapshot host;
};

/// A preset read by a worker that waits for the user's decision about missing package content.
struct PendingPresetLoad {
  LoadedPreset preset;
  std::filesystem::path path;
};

/// A WAV import in progress: the oscillator it is for and the custom wave slot (4..7) it fills.
struct PendingWavImport {
  std::uint64_t osc = 0;
  std::uint64_t slot = 4;
  /// Set by a worker that ended without storing anything; the next frame then drops the record.
  std::shared_ptr<std::atomic<bool>> ended_empty{};
};

/// The text on show in the status line and when it was shown (seconds of the toolkit clock).
struct StatusLine {
  double shown_at = 0.0;
  std::string text;
};

/// The device names of the AUDIO & MIDI page.
struct DeviceLists {
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  std::vector<std::string> midi_inputs;
};

/// The wave names of the folder last listed by the wave browser.
struct WaveCategoryCache {
  std::filesystem::path folder;
  std::vector<std::string> names;
};

/// The output trace of one chaos LFO.
struct LfoTrace {
  static constexpr std::size_t kLength = 128;
  std::array<float, kLength> values{};
  std::size_t write_pos = 0;
};

inline constexpr std::size_t kTelemetryCount = 13;
inline constexpr std::size_t kMidiKeyCount = 128;
inline constexpr std::size_t kTourTargetCount = 5;

struct GuiState {
  // ---- The sound being edited ----
  /// The working copy of the engine state; every edit changes it first.
  QuilloraState patch = quillora_state_default();
  /// What the oscillator controls show and change: QUICK, or the selected key's META override.
  OscSet working_osc = osc_set_default();
  std::uint8_t selected_key = 60;
  std::uint64_t drawer_osc = 0;  // 0..3
  std::optional<std::vector<float>> pending_param_values;
  std::vector<HistoryEntry> undo_entries;
  std::uint64_t undo_position = 0;
  std::optional<PendingPresetLoad> pending_load;
  std::optional<PendingWavImport> pending_wav_import;
  bool nexus_demo = false;

  // ---- Edit flags and synchronisation ----
  bool patch_changed = false;  // copy the patch into the persisted state on the next frame
  bool undo_dirty = false;     // compare for an undo step
  std::uint8_t undo_settle_frames = 0;
  bool unsaved_edits = false;  // the sound differs from the loaded or saved preset
  std::uint64_t seen_state_generation = std::numeric_limits<std::uint64_t>::max();
  std::optional<std::array<OscHostValues, OSC_COUNT>> host_osc_snapshot;
  bool resync_osc_host = false;  // push the QUICK settings to the host on the next frame
  std::optional<std::uint8_t> pending_lfo_wavetable;  // LFO 0..2
  std::shared_ptr<std::atomic<bool>> pending_lfo_ended_empty;  // as PendingWavImport::ended_empty
  std::shared_ptr<SoundBankWait> bank_wait;  // made at the first sound whose banks are built off the frame
  /// What the host saves beside the parameters, as the host was last told of it.
  struct SavedStateWatch {
    bool seeded = false;      // the look and the size below are known
    bool changed = false;     // this frame changed the saved state (an edit, a new sound)
    bool restored = false;    // this frame took in a sound the plug-in restored itself
    bool changing = false;    // the frame before changed it: a run of changing frames is one change
    VisualSettings look;      // the look as last seen
    std::uint32_t width = 0;  // the editor size as last seen
    std::uint32_t height = 0;
  } saved_state_watch;

  // ---- Preferences ----
  files::Prefs prefs;
  /// The preferences as this editor last read or wrote them: a save writes only what differs.
  files::Prefs prefs_on_file;
  /// A failed save has been told on the status line; told again only after a save that worked.
  bool prefs_failure_told = false;
  /// A save found the preferences locked by another editor: the next frame saves again.
  bool prefs_save_waiting = false;

  // ---- Start-up requests and what the switches set ----
  DrawerFlags start_drawers = 0;
  std::optional<double> auto_snapshot_at;
  std::optional<float> auto_record_secs;
  bool lissajous_view = false;
  bool options_open = false;
  bool save_window_open = false;
  std::uint8_t codex_tab = 0;  // 0 Razov, 1 Bibliotheca, 2 Mod, 3 Fx, 4 Tabulae
  std::uint8_t mod_page = 0;
  std::uint8_t tour_state = 2;  // 0 running, 1 paused, 2 off
  std::uint8_t tour_step = 0;   // 0..4
  double tour_elapsed = 0.0;
  double tour_last_time = 0.0;
  bool qwerty_play = false;
  bool compact_mode = false;

  // ---- Windows, links and caches ----
  std::uint8_t options_tab = 0;
  bool tuning_room_open = false;
  bool snapshot_now = false;
  /// Fresh sand is to be scattered on the plate at the canvas's next frame.
  bool scatter_sand = false;
  std::array<float, 4> view_camera{0.0f, 0.0f, 1.0f, 0.0f};  // yaw, pitch, zoom, roll
  bool conus_view = false;
  float render_size = 1024.0f;
  /// The standalone's live MIDI input, filled on the first frame there; empty in the plug-in.
  std::shared_ptr<core::SharedLiveMidiInput> live_midi;
  /// What became of the standalone's audio device ("the audio server stopped"), asked every frame;
  /// empty while it plays, and unset in the plug-in. [thread-safe]
  std::function<std::string()> audio_notice;
  /// The audio notice as the last frame read it.
  std::string audio_notice_seen;

  // Textures, absent until first used; forgotten each time a window opens.
  std::optional<TextureHandle> knob_strip_texture;
  std::optional<TextureHandle> knob_strip_mb_texture;
  std::optional<TextureHandle> metal_texture;
  std::optional<TextureHandle> canvas_frame_texture;
  std::optional<TextureHandle> lissajous_frame_texture;
  std::optional<TextureHandle> maker_symbol_texture;
  std::optional<TextureHandle> maker_logotype_texture;
  std::optional<TextureHandle> service_emblem_texture;
  std::vector<TextureHandle> screw_textures;

  // Working values of the tuning panels.
  double tuning_reference_hz = 432.0;
  std::uint8_t tuning_reference_key = 69;
  std::uint8_t tuning_osc_mask = 15;  // bits 1, 2, 4, 8: oscillators 1 to 4
  std::uint8_t tuning_key_low = 0;
  std::uint8_t tuning_key_high = 127;
  bool tuning_with_meta = true;
  double tuning_add_cents = 100.0;
  std::uint32_t tuning_add_ratio_num = 3;
  std::uint32_t tuning_add_ratio_den = 2;

  // ---- Status line and preset identity ----
  std::optional<std::string> status_text;
  std::optional<StatusLine> status_line;
  std::string preset_name;
  std::string preset_author;
  std::string preset_category;
  std::string preset_tags;
  std::string preset_description;
  std::optional<std::filesystem::path> loaded_preset_path;
  std::string loaded_preset_stem;
  std::optional<double> preset_loaded_at;  // seconds of the toolkit clock
  std::string save_folder;
  std::string save_new_folder;
  std::optional<std::vector<std::string>> save_folder_list;
  bool save_folder_pick = false;  // the player clicked a library group since the last load

  // ---- Playing ----
  std::map<int, std::uint8_t> qwerty_down;  // held letter key -> the note it started
  std::int32_t qwerty_octave = 0;
  std::array<bool, kMidiKeyCount> held_keys{};
  std::array<bool, kMidiKeyCount> mouse_keys{};
  std::array<std::uint8_t, kMidiKeyCount> sounding_keys{};

  // ---- Demonstrations ----
  bool start_demo_armed = true;
  bool drawer_demo_done = false;

  // ---- Values exchanged with the engine ----
  std::array<float, kTelemetryCount> engine_telemetry{};
  std::int32_t last_engine_note = 0;  // the engine's last note-on: key byte, note-on counter above it
  float limiter_reduction_db = 0.0f;
  std::array<LfoTrace, LFO_WAVE_COUNT> lfo_traces{};
  float roughness_smoothed = 0.0f;

  // ---- Top bar, tour and devices ----
  bool about_open = false;
  std::array<std::optional<ImRect>, kTourTargetCount> tour_targets{};
  std::optional<DeviceLists> device_lists;
  std::optional<std::chrono::steady_clock::time_point> device_refresh_at;

  // ---- Graft ----
  std::uint8_t graft_mode = 2;  // 0 QUICK, 1 META, 2 BOTH
  std::optional<std::uint8_t> graft_source;
  /// The target of the last graft and the GUI time it was made, for the node view's highlight.
  std::optional<std::pair<std::uint64_t, double>> last_graft;

  // ---- Codex pages ----
  /// The Bibliotheca page: browser state, listings, selection, metadata edit and move.
  LibraryState library;
  std::optional<DrawerFlags> fx_focus_request;
  /// The route table or an LFO's wave mode that a full engine ring refused: pushed again every frame.
  bool routes_unsent = false;
  // The link node view: each thread's swing (offset, velocity) by follower, the node a thread is
  // dragged from, the oscillator whose link editor is open, and the link-made flash (follower, start).
  std::array<std::pair<float, float>, 4> nexus_springs{};
  std::optional<std::uint8_t> nexus_drag_from;
  std::optional<std::uint8_t> nexus_editor_osc;
  std::optional<std::pair<std::uint8_t, double>> nexus_flash;
  std::array<bool, LFO_WAVE_COUNT> lfo_chaos_unsent{};
  std::optional<std::filesystem::path> selected_table;
  std::uint8_t tabulae_request = 2;  // 2: none
  bool composer_open = false;
  std::shared_ptr<TableDialogState> not_periodic_info;
  std::shared_ptr<ExportDialogState> export_dialog;
  std::shared_ptr<ScaleListCache> scale_list_cache;
  std::shared_ptr<TuningPageState> tuning_page;
  std::shared_ptr<TuningRoomState> tuning_room;
  std::array<std::optional<std::string>, CUSTOM_WAVE_COUNT> slot_missing_package{};
  /// The running live recording, or none; the record buttons show it as running while it is set.
  std::shared_ptr<capture::Recording> recording;
  std::shared_ptr<BounceJob> bounce_job;
  std::shared_ptr<BounceOffer> bounce_offer;
  std::shared_ptr<capture_ui::CaptureOptionsState> capture_options;

  // ---- Visual core and the keyboard panel ----
  float field_excitation = 0.0f;
  /// The editor state's own clock: start times below are seconds of it, so they outlive a window.
  std::chrono::steady_clock::time_point created_at = std::chrono::steady_clock::now();
  std::optional<double> ring_reveal_start;  // the first COMPACT click: the dial text assembles
  bool compact_entered_once = false;
  std::optional<double> comet_started;  // a forge roll or an installed preset: the comet runs once
  std::array<float, 2> readout_peaks{};
  bool key_detect_armed = false;
  float detect_pulse = 0.0f;

  // ---- Wave libraries ----
  std::string wave_search;
  std::shared_ptr<FolderNode> user_wave_tree;
  std::shared_ptr<std::vector<WavePackListing>> pack_wave_listing;
  std::optional<WaveCategoryCache> wave_category_cache;
  std::shared_ptr<WaveLibraryWorker> wave_library_worker;
};

/// Seconds since the editor state was made.
inline double editor_seconds(const GuiState& state) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state.created_at).count();
}

/// Reads an environment variable; nothing when it is absent. Tests hand in their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
std::optional<std::string> process_env(std::string_view name);

/// The state of a new editor: synchronises the content packages (printing the "JPKX sync:" line when
/// anything changed), loads the preferences and sets the frame divisor from them, takes the command
/// line's MIDI input name in the standalone, and reads the start-up switches. [main-thread]
GuiState gui_state_new();

/// The same over a given environment and preferences, without touching the disk.
GuiState gui_state_from(const EnvLookup& env, files::Prefs prefs);

/// Saves the preferences this editor changed (see files::save_prefs_changes); the first failure after
/// a save that worked goes on the status line, and every failure on standard error. Inline: the
/// panels of every GUI library call it. [main-thread]
inline void save_editor_prefs(GuiState& state) {
  const Result<void> saved = files::save_prefs_changes(state.prefs, state.prefs_on_file);
  // Another editor holding the lock is no failure: the next frame saves the change.
  state.prefs_save_waiting = !saved && saved.error() == files::kPrefsLockTakenText;
  if (state.prefs_save_waiting) return;
  if (saved) {
    state.prefs_failure_told = false;
    return;
  }
  std::fprintf(stderr, "Preferences not saved: %s\n", saved.error().c_str());
  if (state.prefs_failure_told) return;
  state.prefs_failure_told = true;
  state.status_text = "Preferences not saved  \u00b7  " + saved.error();
}

/// Reads the start-up switches into `state`, one table entry per switch. A switch counts as set when
/// the variable exists and holds valid UTF-8.
void read_startup_switches(GuiState& state, const EnvLookup& env);

/// The switches' number readers over a whole value. Floats: an optional sign, digits with at most one
/// point (at least one digit), an optional exponent; or "inf", "infinity", "nan" in any letter case
/// after the optional sign. u8: an optional "+", then decimal digits, at most 255.
std::optional<float> parse_switch_f32(std::string_view text);
std::optional<double> parse_switch_f64(std::string_view text);
std::optional<std::uint8_t> parse_switch_u8(std::string_view text);

/// The DrawerFlags bit of a start-up section word, 0 for any other word.
DrawerFlags drawer_word_bit(std::string_view word);

/// The demonstration follow links: oscillator 2 follows oscillator 1 by the ratio 3/2, oscillator 4
/// follows oscillator 2 with a 7.83 Hz beat.
void apply_nexus_demo_links(OscSet& oscs);

}  // namespace qlr
