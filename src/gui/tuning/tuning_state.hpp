#pragma once
// What the tuning pages keep in the editor state between frames: the listing of the user's and the
// packages' tuning files, the live tables with the fingerprint they were built from, the selection of
// the built-in list, the armed delete, the composer's draft and the dialog states. Never saved: every
// editor starts again from these values. GUI thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "gui/state/gui_state.hpp"
#include "state/key_table.hpp"
#include "tuning/anamark.hpp"
#include "tuning/key_tables.hpp"
#include "tuning/scala.hpp"

namespace qlr {

/// One listed tuning file: the name its row shows and its full path.
struct TuningFileEntry {
  std::string name;
  std::filesystem::path path;
  bool operator==(const TuningFileEntry&) const = default;
};

/// Where a worker reading the tuning folders leaves the listing it found. [thread-safe]
struct ScaleListScan {
  std::mutex lock;
  std::optional<std::vector<TuningFileEntry>> found;
};

/// The cached listing of the tuning library (absent in the editor state: scan again when next needed).
/// While a worker reads the folders it holds the worker's `scan` and the listing read before, if any;
/// without a `scan` it is read whole.
struct ScaleListCache {
  std::vector<TuningFileEntry> entries;
  std::shared_ptr<ScaleListScan> scan;
};

/// One distinct table the oscillators play.
struct LiveTableInfo {
  bool fixed = false;
  double fixed_hz = 0.0;
  KeyTableShape shape{KeyTableShape::Flat{}};
  std::string label;
  std::vector<std::string> aliases;
  KeyTable table{};
  std::uint64_t meta_count = 0;
  bool periodic_without_meta = false;
  std::uint8_t source_oscs = 0;
};

/// A live table handed to a dialog, with the point the dialog is placed at.
struct TableDialogState {
  LiveTableInfo table;
  ImVec2 anchor{0, 0};
  bool just_opened = true;
};

/// The live table's export dialog while it is open: the table as it was when the dialog opened, and
/// what the user chooses in it.
struct ExportDialogState {
  KeyTableShape shape{KeyTableShape::Flat{}};
  std::string name;
  KeyTable table{};
  /// The count of META overrides, when "with meta" was on.
  std::optional<std::uint64_t> meta_count;
  ImVec2 anchor{0, 0};
  bool periodic_without_meta = false;
  bool scl_selected = false;  ///< also write a Scala scale (only a repeating table offers it)
  bool just_opened = true;
  std::uint8_t source_oscs = 0;
  std::uint8_t root_key = 69;
};

/// A table picked in one of the page's lists, ready to apply: a scale, or a map's absolute table.
struct SelectedTable {
  std::variant<Scale, TuningMap> value;
  bool is_map() const { return value.index() == 1; }
};

/// A library file as last read, kept while its path, size and modification time stay the same.
struct TuningFileRead {
  std::filesystem::path path;
  bool present = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  Result<SelectedTable> table = fail("not read");
};

struct TuningPageState {
  std::string root_key_filter;
  /// The selected row of the built-in list; row 0 at start. YOUR TABLES' selection is the editor
  /// state's `selected_table` path; selecting one clears the other.
  std::optional<std::size_t> builtin_selection = 0;
  /// The user file whose delete button was clicked once.
  std::optional<std::filesystem::path> pending_delete;
  std::uint32_t edo_steps = 19;
  // The composer's draft.
  std::optional<std::string> composer_target;
  std::string composer_name;
  std::string composer_story;
  std::vector<ScaleDegree> composer_degrees;
  /// The highlighted degree; openers leave it alone, so it may lie beyond the degrees.
  std::optional<std::size_t> composer_selection;
  // The live tables and the fingerprint of the inputs they were built from.
  std::optional<std::vector<LiveTableInfo>> live_tables;
  std::uint64_t live_tables_fingerprint = 0;
  /// An EXPORT .SCL / .TUN refused because its file is already in the Scales folder: the file and
  /// whether it is the map; the apply panel asks whether to overwrite it while it is still the target.
  struct RefusedExport {
    std::filesystem::path path;
    bool as_tun = false;
  };
  std::optional<RefusedExport> refused_export;
  /// The last listing read whole, shown while the next is read.
  std::shared_ptr<const ScaleListCache> last_listing;
  /// The selected library file as last read.
  std::optional<TuningFileRead> selected_read;
  /// The selected built-in scale as parsed this frame.
  std::optional<SelectedTable> builtin_table;
  /// The apply panel's height, reserved below the page's scroll area: what it needed in the last frame,
  /// and without a table no less than it had.
  float apply_panel_height = 0.0f;
};

/// The editor state's tuning page state, made on first use. [main-thread]
TuningPageState& tuning_page_state(GuiState& state);

/// What a factory reset of the sound brings the tuning pages back to, as a fresh editor shows them:
/// the root at A4 = 432 Hz and the first built-in row (12-TET) selected. The composer's draft stays.
/// [main-thread]
inline void reset_tuning_pages(GuiState& state) {
  state.tuning_reference_key = 69;
  state.tuning_reference_hz = DEFAULT_BASE_FREQ;
  state.selected_table.reset();
  if (state.tuning_page) {
    state.tuning_page->builtin_selection = 0;
    state.tuning_page->pending_delete.reset();
  }
}

}  // namespace qlr
