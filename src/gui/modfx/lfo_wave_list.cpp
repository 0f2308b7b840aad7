/*
 * Draws the LFO's wave browser and acts on the row that is clicked. The panel turns the search
 * text into a lower-case filter, which the library applies to the fixed entries, the user's folder
 * tree and the packs in turn. Fixed entries take effect at once through the LFO page's own
 * function. A file or pack wave is noted while its rows are drawn and then loaded on a detached
 * worker, with the pending marks kept in the editor state.
 */
#include "gui/modfx/lfo_wave_list.hpp"

#include <imgui.h>

#include <atomic>

#include "common/lower_case.hpp"
#include "gui/modfx/mod_lfo_page.hpp"
#include "gui/sound/wave_selector.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "packages/content_refs.hpp"
#include "workers/file_workers.hpp"

namespace qlr {

namespace fs = std::filesystem;

// ---- The LFO list ----

const std::array<LfoFixedRow, 5> kLfoShapeRows{
    {{"SINE", 0}, {"TRIANGLE", 1}, {"SAW", 2}, {"SQUARE", 3}, {"S&H", 4}}};
// The number here is an LFO mode, whereas in the shape rows it is a shape index within mode 0.
const std::array<LfoFixedRow, 3> kLfoChaosRows{{{"DRUNK", 1}, {"PERLIN", 2}, {"LORENZ", 3}}};

// The LFO page's own choice of a fixed entry (the shape gesture, the mode through the retrying
// sender), so that a row and a step of the arrows do the same.
void lfo_choose_shape(const LfoLibraryContext& lfo, uint8_t shape) {
  apply_lfo_fixed_wave(lfo.state, &lfo.messages, lfo.gestures, lfo.params.lfos[lfo.lfo], lfo.lfo, shape);
}

void lfo_choose_chaos(const LfoLibraryContext& lfo, uint8_t mode) {
  // Chaos modes follow the five shapes in the fixed list, so mode 1 (DRUNK) becomes entry 5, as in
  // lfo_wave_position.
  apply_lfo_fixed_wave(lfo.state, &lfo.messages, lfo.gestures, lfo.params.lfos[lfo.lfo], lfo.lfo, 4u + mode);
}

// `chosen` is only ever set to true here, so the caller must start it as false.
void lfo_wave_library(GuiContext& gui, const LfoLibraryContext& lfo, std::string_view filter, bool& chosen) {
  GuiState& s = lfo.state;
  const uint8_t mode = s.patch.lfo_mode[lfo.lfo];
  const std::size_t shape = lfo.params.lfos[lfo.lfo].shape.unmodulated_index();
  ImGui::PushID(lfo.lfo);
  section_caption(gui, "BASIC SHAPES", palette_colour(14));
  for (const LfoFixedRow& r : kLfoShapeRows) {
    if (!name_matches(r.text, filter)) continue;
    // The shape parameter has a value in the other modes too, so the mode must also be 0 before a
    // shape is marked as current.
    if (library_row(gui, r.text, mode == 0 && shape == r.value, palette_colour(4))) {
      lfo_choose_shape(lfo, r.value);
      chosen = true;
    }
  }
  section_caption(gui, "CHAOS", palette_colour(14));
  for (const LfoFixedRow& r : kLfoChaosRows) {
    if (!name_matches(r.text, filter)) continue;
    if (library_row(gui, r.text, mode == r.value, palette_colour(7))) {
      lfo_choose_chaos(lfo, r.value);
      chosen = true;
    }
  }
  section_caption(gui, "LIBRARY", palette_colour(14));
  ensure_user_wave_tree(s);
  // The local shared pointer keeps this tree alive until the rows are drawn, even if the state's
  // pointer is replaced meanwhile; the pack listing below is held the same way.
  const std::shared_ptr<FolderNode> tree = s.user_wave_tree;
  std::optional<fs::path> picked;
  if (filter.empty() || folder_tree_matches(*tree, filter)) {
    lfo_wave_folder_tree(gui, *tree, filter, mode == 4, s.patch.lfo_wavetable_names[lfo.lfo], picked);
  }
  if (picked) {
    // A wave from the user's folders is loaded by path alone, while a pack wave also carries its
    // pack reference.
    start_lfo_wave_load(s, lfo.shared, lfo.lfo, *picked, std::nullopt);
    chosen = true;
  }
  ensure_pack_wave_listing(s);
  const std::shared_ptr<std::vector<WavePackListing>> packs = s.pack_wave_listing;
  std::optional<WavePick> pick;
  pack_sections(gui, *packs, filter, "lfo_wt_pack",
                [&](const WavePackListing& p) { lfo_pack_wave_rows(gui, p, filter, pick); });
  if (pick) {
    start_lfo_wave_load(s, lfo.shared, lfo.lfo, pick->path, pick->pack_ref);
    chosen = true;
  }
  ImGui::PopID();
}

void lfo_wave_folder_tree(GuiContext& gui, const FolderNode& node, std::string_view filter,
                          bool wavetable_mode, const std::optional<std::string>& stored_name,
                          std::optional<fs::path>& picked) {
  const auto selected = [&](const FolderWave& w) {
    // A row counts as current by name alone and only in wavetable mode, so a name left over from
    // an earlier wave marks nothing while a shape or chaos mode runs.
    return wavetable_mode && stored_name && *stored_name == w.name;
  };
  folder_tree_rows(gui, node, filter, "lfo_wt_dir", selected, picked);
}

void lfo_pack_wave_rows(GuiContext& gui, const WavePackListing& pack, std::string_view filter,
                        std::optional<WavePick>& pick) {
  for (const PackWave& w : pack.waves) {
    if (!name_matches(w.name, filter)) continue;
    // The path within the pack is the id, because waves in different subfolders may share a name.
    ImGui::PushID(w.relative_path.c_str());
    if (library_row(gui, w.name, false, palette_colour(13))) {
      pick = WavePick{w.path, packages::make_pack_ref(pack.id, w.relative_path)};
    }
    ImGui::PopID();
  }
}

// Starts loading a wave for one LFO without blocking the interface. With no parameters or an LFO
// index out of range it returns before touching the pending marks, so a load already under way
// keeps its own.
void start_lfo_wave_load(GuiState& state, const std::shared_ptr<SynthParams>& shared, uint8_t lfo,
                         const fs::path& path, const std::optional<std::string>& ref) {
  if (!shared || lfo >= LFO_WAVE_COUNT) return;
  // Each load gets its own flag, shared by the state and the worker. A newer load replaces the
  // state's pointer, and an older worker that then fails sets only its own flag.
  auto ended_empty = std::make_shared<std::atomic<bool>>(false);
  state.pending_lfo_wavetable = lfo;
  state.pending_lfo_ended_empty = ended_empty;
  // Everything is captured by value: the worker may outlive this call, and its shared pointers
  // keep the parameters and the flag alive until it ends.
  const bool started = start_detached([path, ref, shared, lfo, ended_empty] {
    if (!import_wavetable_task(path, ref, shared, lfo)) ended_empty->store(true);
  });
  // The marks were set before the start, so that they are in place however quickly the worker
  // ends; if no worker started, nothing would ever finish the load, and they are taken back.
  if (!started) {
    state.pending_lfo_wavetable.reset();
    state.pending_lfo_ended_empty.reset();
  }
}

// Returns true in the frame of a click on a wave, which for a file or pack wave means the load was
// requested, not that it has finished.
bool lfo_wave_browser_panel(GuiContext& gui, const LfoLibraryContext& lfo) {
  GuiState& s = lfo.state;
  wave_search_row(gui, s.wave_search);
  add_space(4);
  const std::string filter = to_lower(s.wave_search);
  bool chosen = false;
  ImGui::PushID(lfo.lfo);
  if (ImGui::BeginChild("lfo_wave_browser", ImVec2(232, 320), false))
    lfo_wave_library(gui, lfo, filter, chosen);
  ImGui::EndChild();
  ImGui::PopID();
  browser_hint(gui, "One click sets the LFO wave. Library files load with MORPH.");
  return chosen;
}

}  // namespace qlr
