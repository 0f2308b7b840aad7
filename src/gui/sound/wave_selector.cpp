/*
 * Steps an oscillator through a ring made of the five basic shapes followed by the library's flat
 * list, and draws the controls that start such steps. A step finds the current ring position,
 * moves it, and either writes a basic kind at once or goes through wave_load_thread, which picks a
 * slot and hands the file to a detached worker. A worker that stored nothing says so through a
 * shared flag, and settle_wave_loads must read it before the next generation is handled. The
 * category text comes from its own directory scan, cached for one folder.
 */
#include "gui/sound/wave_selector.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "common/ascii.hpp"
#include "common/lower_case.hpp"
#include "common/number_text.hpp"
#include "common/utf8.hpp"
#include "gui/sound/osc_rows.hpp"
#include "gui/sound/wave_browser.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_slots.hpp"
#include "gui/state/maker_url.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_gems.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "packages/content_refs.hpp"
#include "state/preset_content.hpp"
#include "workers/file_workers.hpp"

namespace qlr {

namespace fs = std::filesystem;
using engine::QuickChange;
using engine::QuickKind;

namespace {
// Indexed by ring position, not by kind: kinds 4 to 7 are the custom slots, so noise sits at
// position 4 under a kind number of its own.
constexpr std::array<uint32_t, 5> kBasicOrder{0, 1, 2, 3, kWaveNoise};
}

std::optional<std::size_t> basic_shape_position(uint32_t kind) {
  for (std::size_t i = 0; i < kBasicOrder.size(); ++i) {
    if (kBasicOrder[i] == kind) return i;
  }
  return std::nullopt;
}

// Positions above 4 are clamped to the last shape, noise.
uint32_t basic_shape_at(std::size_t position) { return kBasicOrder[std::min<std::size_t>(position, 4)]; }

// Wraps at both ends. With 10 library waves the ring has 15 places: a step of -1 from 0 gives -1,
// and since % keeps the sign, adding 15 gives 14. A wave outside the ring enters it at the first
// place going forward and at the last going back. The basic shapes keep the total above zero even
// with an empty library.
std::size_t step_target(std::optional<std::size_t> position, int step, std::size_t library_size) {
  const std::size_t total = library_size + kBasicOrder.size();
  if (!position) return step > 0 ? 0 : total - 1;
  const long long t = (static_cast<long long>(*position) + step) % static_cast<long long>(total);
  return static_cast<std::size_t>(t < 0 ? t + static_cast<long long>(total) : t);
}

// Library entry i stands at position 5 + i. A custom slot without a stored reference, or with one
// the list does not hold, has no position, and step_target then starts from an end of the ring.
std::optional<std::size_t> wave_position(const GuiState& state, uint64_t osc, const std::vector<WaveListingEntry>& list,
                                         const WaveRefRoots& roots) {
  const uint32_t w = state.working_osc[osc].wavetable_idx;
  if (const auto basic = basic_shape_position(w)) return basic;
  if (!is_custom_wave(w)) return std::nullopt;
  const auto& ref = state.patch.custom_wavetable_paths[w - CUSTOM_WAVE_FIRST_KIND];
  if (!ref) return std::nullopt;
  if (const auto i = find_wave_index_by_ref(list, *ref, roots)) return kBasicOrder.size() + *i;
  return std::nullopt;
}

void step_osc_wave(const RowContext& row, int step) {
  // One copy of the list serves both the lookup and the target, so the index stays valid even if a
  // worker finishes a new listing meanwhile. While the listing is still empty, stepping goes round
  // the five shapes.
  const std::vector<WaveListingEntry> list = wave_library_flat_list(row.state);
  const std::size_t target = step_target(wave_position(row.state, row.osc, list, wave_ref_roots()), step, list.size());
  if (target < kBasicOrder.size()) {
    apply_row_change(row, QuickChange::of_int(QuickKind::kWavetable, basic_shape_at(target)), false);
    return;
  }
  const WaveListingEntry& e = list[target - kBasicOrder.size()];
  wave_load_thread(row, e.path, e.pack_ref);
}

// The thread is never joined, so the body must own or share all it touches, and an exception
// escaping it would end the process.
bool start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void wave_load_thread(const RowContext& row, const fs::path& path, const std::optional<std::string>& ref) {
  GuiState& s = row.state;
  // A package wave keeps its given reference; other files are stored under what
  // portable_content_ref makes of their path. The slot search compares this same text, so a wave
  // loaded twice is found again.
  const std::optional<std::string> stored = ref ? ref : portable_content_ref(path);
  const SlotChoice choice = assign_custom_wave_slot(s, row.osc, row.meta_editing, stored);
  switch (choice.kind) {
    case SlotChoice::Kind::AlreadyLoaded:
      apply_row_change(row, QuickChange::of_int(QuickKind::kWavetable, static_cast<int64_t>(choice.slot)), false);
      return;
    case SlotChoice::Kind::NoSlot:
      // assign_custom_wave_slot has already put the message into the status line.
      return;
    case SlotChoice::Kind::LoadInto:
      break;
  }
  // Leaves before the pending record is made, so no record waits for a worker that was never
  // started.
  if (!row.shared) return;
  // Each load gets its own flag, shared with its worker. If a second load replaces the pending
  // record, a late failure of the first sets only the old flag and leaves the new record alone.
  auto ended_empty = std::make_shared<std::atomic<bool>>(false);
  s.pending_wav_import = PendingWavImport{row.osc, choice.slot, ended_empty};
  s.slot_missing_package[choice.slot - CUSTOM_WAVE_FIRST_KIND].reset();
  // Everything is captured by value because the row and its references may be gone while the
  // detached worker still runs.
  const bool started = start_detached([path, stored, params = row.shared, slot = choice.slot, ended_empty] {
    if (!import_wavetable_browser_task(path, stored, params, slot)) ended_empty->store(true);
  });
  // Without a worker nobody would ever set the flag, so the record is taken back here.
  if (!started) s.pending_wav_import.reset();
}

// Only a load that ended empty is dropped here. The records of loads still running, or ended with
// a stored wave, stay in place.
void settle_wave_loads(GuiState& state) {
  if (state.pending_wav_import && state.pending_wav_import->ended_empty && state.pending_wav_import->ended_empty->load()) {
    state.pending_wav_import.reset();
  }
  if (state.pending_lfo_wavetable && state.pending_lfo_ended_empty && state.pending_lfo_ended_empty->load()) {
    state.pending_lfo_wavetable.reset();
    state.pending_lfo_ended_empty.reset();
  }
}

SlotFolder wave_slot_folder(const GuiState& state, uint32_t kind) {
  if (!is_custom_wave(kind)) return {};
  const auto& ref = state.patch.custom_wavetable_paths[kind - CUSTOM_WAVE_FIRST_KIND];
  if (!ref) return {SlotFolder::Kind::NoFolder, {}};
  std::string_view path = *ref;
  if (const auto pack = packages::parse_pack_ref(*ref)) {
    if (pack->first != packages::FACTORY_WAVETABLE_PACK_ID) return {SlotFolder::Kind::NoFolder, {}};
    path = pack->second;
  }
  if (!is_confined_ref_path(path)) return {SlotFolder::Kind::NoFolder, {}};
  // A file directly in the library root, such as "a.wav", gives an empty folder, which still
  // counts as Folder and is later labelled WAVETABLES.
  return {SlotFolder::Kind::Folder, fs::path(std::string(path)).parent_path()};
}

std::vector<std::string> wave_category_names(const fs::path& folder, const WaveRefRoots& roots) {
  std::string r = folder.generic_string();
  std::replace(r.begin(), r.end(), '\\', '/');
  const std::vector<std::string> candidates = packages::content_path_candidates(r);
  // The second candidate is the same folder in its other spelling, and its length tells which way
  // it differs. The longer spelling is tried only below the Wavetables folder and the shorter only
  // below the factory content, each after the folder as given.
  std::optional<std::string> longer, shorter;
  if (candidates.size() > 1) {
    if (candidates[1].size() > r.size()) longer = candidates[1];
    if (candidates[1].size() < r.size()) shorter = candidates[1];
  }
  std::vector<fs::path> folders;
  if (roots.wavetables) {
    folders.push_back(*roots.wavetables / folder);
    if (longer) folders.push_back(*roots.wavetables / *longer);
  }
  if (roots.factory) {
    folders.push_back(*roots.factory / folder);
    if (shorter) folders.push_back(*roots.factory / *shorter);
  }
  std::vector<std::string> names;
  for (const fs::path& f : folders) {
    std::error_code ec;
    // A missing or unreadable folder sets ec and simply adds no names; the remaining folders are
    // still scanned.
    for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e;
      if (it->is_directory(e)) continue;
      const std::string ext = it->path().extension().string();
      if (!(ext.size() == 4 && ascii_iequals(ext, ".wav"))) continue;
      const std::string name = it->path().filename().string();
      if (!is_valid_utf8(name)) continue;
      // The same file name in two folders counts once, so the total in "3/12" is of distinct
      // names. The comparison is exact: names differing only in case both stay.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  // std::move is only a cast here: the key is made from n before the pair takes its text. The
  // stable sort then keeps names with equal keys in the order they were found.
  for (std::string& n : names) keyed.emplace_back(to_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [k, n] : keyed) names.push_back(std::move(n));
  return names;
}

std::optional<std::string> wave_category_position(GuiState& state, uint64_t osc, const WaveRefRoots& roots) {
  const uint32_t w = state.working_osc[osc].wavetable_idx;
  if (const auto basic = basic_shape_position(w)) return "BASIC SHAPES \u00b7 " + integer_text(*basic + 1) + "/5";
  const SlotFolder f = wave_slot_folder(state, w);
  if (f.kind != SlotFolder::Kind::Folder) return std::nullopt;
  // Kind Folder implies that the reference is set, so it is dereferenced without another check.
  std::string_view path = *state.patch.custom_wavetable_paths[w - CUSTOM_WAVE_FIRST_KIND];
  if (const auto pack = packages::parse_pack_ref(path)) path = pack->second;
  const std::string file = fs::path(std::string(path)).filename().string();
  if (file.empty() || !is_valid_utf8(file)) return std::nullopt;
  // The directories are read again only when the folder differs from the cached one or
  // forget_wave_library has dropped the cache; otherwise each frame would scan the disk.
  if (!state.wave_category_cache || state.wave_category_cache->folder != f.folder) {
    state.wave_category_cache = WaveCategoryCache{f.folder, wave_category_names(f.folder, roots)};
  }
  const std::vector<std::string>& names = state.wave_category_cache->names;
  const auto it = std::find(names.begin(), names.end(), file);
  // The list holds ".wav" names only and is compared with exact case, so a wave with another
  // extension gets no position text.
  if (it == names.end()) return std::nullopt;
  std::string label = f.folder.generic_string();
  std::replace(label.begin(), label.end(), '\\', '/');
  label = label.empty() ? "WAVETABLES" : to_upper(label);
  return label + " \u00b7 " + integer_text(it - names.begin() + 1) + "/" + integer_text(names.size());
}

std::optional<std::string> wave_category_position(GuiState& state, uint64_t osc) {
  return wave_category_position(state, osc, wave_ref_roots());
}

WaveNameBox wave_name_box(const GuiState& state, uint32_t kind) {
  WaveNameBox b;
  b.text = wave_display_name(kind, state.patch);
  b.missing = is_custom_wave(kind) && state.slot_missing_package[kind - CUSTOM_WAVE_FIRST_KIND].has_value();
  if (b.missing) b.text = "\u26a0 " + b.text;
  b.orange = b.missing || kind == kWaveNoise;
  return b;
}

// A missing package takes precedence over the category, since the position of a wave that is not
// there would not help.
std::string wave_name_tooltip(const std::optional<std::string>& missing_package,
                              const std::optional<std::string>& category, std::string_view maker_url) {
  if (missing_package) {
    return "\u26a0 Missing content from package " + *missing_package + "\nGet it: " + std::string(maker_url) +
           "/packs/" + *missing_package + "\n\nClick: browse the library to load a replacement";
  }
  if (category) return *category + "\nClick: browse the library \u00b7 arrows/scroll: step through the category";
  return "Click: browse the library";
}

namespace {

// min_size is a lower bound: the button grows when the text and its padding need more. The "##"
// suffix gives the button its ID and is left out of the measurement.
bool small_arrow(GuiContext& gui, const char* text, ImVec2 min_size) {
  push_font(gui, kProportional, 11.0f);
  const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, true);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const bool clicked =
      ImGui::Button(text, ImVec2(std::max(min_size.x, ts.x + 2 * pad.x), std::max(min_size.y, ts.y + 2 * pad.y)));
  ImGui::PopFont();
  return clicked;
}

}  // namespace

// Records a wanted step without carrying it out, so the whole row is drawn for one wave. Should
// several controls fire in one frame, the last one written wins. The oscillator's number on the ID
// stack keeps the popups and buttons of different rows apart.
void wave_browser_popup(GuiContext& gui, const RowContext& row, std::optional<int>& step,
                        const std::optional<std::string>& category) {
  GuiState& s = row.state;
  const uint32_t kind = row.osc_config().wavetable_idx;
  ImGui::PushID(static_cast<int>(row.osc));
  if (small_arrow(gui, "<##wave_prev", ImVec2(14, 20))) step = -1;
  report_item(gui, "wave_prev", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  const Response box = allocate_response("wave_name_box", ImVec2(66, 20));
  report_item(gui, "wave_name_box", box.rect);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(box.rect.Min, box.rect.Max, IM_COL32(12, 13, 18, 255), 3.0f);
  dl.AddRect(box.rect.Min, box.rect.Max, palette_colour(15).packed(), 3.0f, 0, 1.0f);
  const WaveNameBox name = wave_name_box(s, kind);
  // The 6 points taken off leave a margin of 3 on either side of the centred text.
  const std::string shown = shorten_to_width(name.text, 66 - 6, [&](std::string_view t) {
    return text_size(gui, kProportional, 8.5f, t).x;
  });
  draw_text_centred(gui, dl, kProportional, 8.5f, box.rect.GetCenter(), palette_colour(name.orange ? 8 : 4), shown);
  const ImGuiID popup = ImGui::GetID("wt_browser_popup");
  if (box.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // A tenth of a notch gives 2.4 points and steps; a twentieth gives 1.2 and is ignored. However
    // far the wheel turned, a frame makes one step, upwards to the next wave.
    const float wheel = ImGui::GetIO().MouseWheel * kWheelPointsPerLine;
    if (wheel > 2.0f) step = 1;
    if (wheel < -2.0f) step = -1;
    // The two branches have different types, so the result is a temporary copy, which the const
    // reference keeps alive to the end of the block.
    const auto& missing = is_custom_wave(kind) ? s.slot_missing_package[kind - CUSTOM_WAVE_FIRST_KIND] : std::nullopt;
    std::string tip = wave_name_tooltip(missing, category, maker_url());
    if (shown != name.text) tip = name.text + "\n\n" + tip;
    show_tooltip(gui, tip);
  }
  if (box.clicked) {
    // Dropping the caches before the popup is drawn makes it ask for a fresh listing, so files
    // added since the last click can appear.
    forget_wave_library(s);
    s.wave_search.clear();
  }
  toggle_popup_on_click(popup, box, box.clicked);
  if (begin_anchored_popup(popup, box.rect, 240)) {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    report_item(gui, "wave_browser", ImRect(at, ImVec2(at.x + size.x, at.y + size.y)));
    if (osc_wave_browser_popup(gui, row)) ImGui::CloseCurrentPopup();
    end_popup();
  }
  ImGui::SameLine();
  if (small_arrow(gui, ">##wave_next", ImVec2(14, 20))) step = 1;
  report_item(gui, "wave_next", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopID();
}

void wave_step_arrows(GuiContext& gui, const RowContext& row) {
  ImGui::PushID(static_cast<int>(row.osc));
  const bool prev = small_arrow(gui, "<##arrow_prev", ImVec2(16, 18));
  report_item(gui, "arrow_prev", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, "Previous waveform");
  ImGui::SameLine(0, 2);
  const bool next = small_arrow(gui, ">##arrow_next", ImVec2(16, 18));
  report_item(gui, "arrow_next", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, "Next waveform");
  ImGui::PopID();
  // The steps wait until both buttons are drawn and the ID stack is restored.
  if (prev) step_osc_wave(row, -1);
  if (next) step_osc_wave(row, 1);
}

// Repeats the button width and gap of wave_step_arrows; the numbers must change together.
float wave_step_arrows_width() { return 16 + 2 + 16; }

void wave_row(GuiContext& gui, const RowContext& row) {
  const std::optional<std::string> category = wave_category_position(row.state, row.osc);
  std::optional<int> step;
  ImGui::BeginGroup();
  wave_browser_popup(gui, row, step, category);
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so the gem is placed against both arrows and
  // the name box together.
  const ImRect group(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  meta_group_gem(gui, group, "wave_meta", row.osc, OverrideField::Wavetable, row.state, row.messages, row.fixed_mode,
                 row.meta_editing);
  label(gui, "WAVE", 8.5f, palette_colour(14));
  // Applied last, after the category text, the name box and the gem have all used the old wave.
  if (step) step_osc_wave(row, *step);
}

}  // namespace qlr
