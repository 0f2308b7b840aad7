/*
 * Draws the export settings page from top to bottom in each frame: photo, video, takes and
 * folders. The choice rows and the checkbox write state.prefs and save it in the frame of the
 * click. The takes come from a TakesLister kept in CaptureOptionsState, which also holds the
 * pending delete, so both outlast the frame. A click on BOUNCE is only noted while the rows are
 * drawn; the job starts after the list is closed.
 */
#include "gui/capture/capture_options.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "capture/recording.hpp"
#include "files/folders.hpp"
#include "files/prefs.hpp"
#include "gui/capture/bounce_control.hpp"
#include "gui/capture/capture_texts.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/value_knob.hpp"
#include "workers/file_workers.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint32_t, 4> kSizes{512, 1024, 2048, 4096};
constexpr float kRowText = 9.5f;
constexpr float kSmallText = 8.0f;
constexpr float kDeleteText = 9.0f;

/// A hint of the page: 8 pt, wrapped, muted at 85 % or, as a warning, orange.
void capture_hint(GuiContext& gui, std::string_view text, bool warning = false) {
  // Leaves 18 points free at the right but wraps no narrower than 200: 400 available gives 382,
  // and 150 gives 200.
  const float width = std::max(ImGui::GetContentRegionAvail().x - 18.0f, 200.0f);
  const Rgba8 colour = warning ? palette_colour(8) : linear_multiply(palette_colour(14), 0.85f);
  wrapped_label(gui, text, kSmallText, colour, width);
}

void same_line(float spacing = 6.0f) { ImGui::SameLine(0, spacing); }

/// A drawn chip of a choice row, reported as "<row>:<text>", with its hover text; true on a click.
bool reported_chip(GuiContext& gui, std::string_view row, std::string_view text, const Response& r,
                   std::string_view hover) {
  report_item(gui, std::string(row) + ":" + std::string(text), r.rect);
  if (r.hovered && !hover.empty()) show_tooltip(gui, hover);
  return r.clicked;
}

/// One chip of a choice row; true on a click of an enabled chip.
bool choice_chip(GuiContext& gui, std::string_view row, std::string_view text, bool selected, bool enabled,
                 std::string_view hover) {
  return reported_chip(gui, row, text, hint_label(gui, text, selected, palette_colour(4), enabled), hover);
}

/// "Size" and the four size chips bound to `value`, then "px"; a click saves the preferences.
void size_row(GuiContext& gui, GuiState& state, const char* id, std::uint32_t& value, const ExportGpu& gpu) {
  // The photo and video rows show the same four numbers, so each needs its own ID scope to keep
  // its chips apart.
  ImGui::PushID(id);
  label(gui, "Size", kRowText, palette_colour(14));
  for (const std::uint32_t size : kSizes) {
    same_line();
    // With a texture limit of 2048, the chips up to 2048 are enabled and 4096 is disabled with a
    // hover text naming the limit. A stored size above the limit is left as it is and still shows
    // as selected.
    const bool enabled = size <= gpu.texture_limit;
    const std::string hover = enabled ? std::string() : beyond_limit_hover(gpu.texture_limit);
    const Response chip = capture_size_chip(gui, enabled, size, value == size);
    if (reported_chip(gui, id, std::to_string(size), chip, hover)) {
      value = size;
      save_editor_prefs(state);
    }
  }
  same_line();
  label(gui, "px", kSmallText, palette_colour(14));
  ImGui::PopID();
}

void photo_section(GuiContext& gui, GuiState& state, const ExportGpu& gpu) {
  add_space(6);
  section_heading(gui, kPhotoHeading);
  size_row(gui, state, "photo", state.prefs.photo_size, gpu);
  capture_hint(gui, kPhotoHint);
  // Needs both conditions: the largest size chosen and an integrated GPU.
  if (state.prefs.photo_size >= 4096 && gpu.integrated) capture_hint(gui, kIntegratedPhotoWarning, true);
}

void video_section(GuiContext& gui, GuiState& state, const ExportGpu& gpu) {
  files::Prefs& p = state.prefs;
  add_space(8);
  section_heading(gui, kVideoHeading);
  size_row(gui, state, "video", p.video_size, gpu);
  same_line(8);
  label(gui, "fps", kSmallText, palette_colour(14));
  ImGui::PushID("fps");
  for (const std::uint32_t fps : {30u, 60u}) {
    same_line();
    if (choice_chip(gui, "fps", std::to_string(fps), p.video_fps == fps, true, {})) {
      p.video_fps = fps;
      save_editor_prefs(state);
    }
  }
  ImGui::PopID();

  label(gui, "Quality", kRowText, palette_colour(14));
  ImGui::PushID("quality");
  constexpr std::array<std::string_view, 3> kNames{"LOW", "MEDIUM", "HIGH"};
  constexpr std::array<std::string_view, 3> kHovers{kLowHover, kMediumHover, kHighHover};
  // The index is the stored quality value, 0 for LOW to 2 for HIGH, so the order of both arrays
  // must match the meaning of the saved preference.
  for (std::uint8_t q = 0; q < 3; ++q) {
    same_line();
    if (choice_chip(gui, "quality", kNames[q], p.video_quality == q, true, kHovers[q])) {
      p.video_quality = q;
      save_editor_prefs(state);
    }
  }
  ImGui::PopID();
  same_line(8);
  // Drawn after the size and quality chips, so a click on either already counts in this frame's
  // label.
  label(gui, bitrate_label(p.video_size, p.video_quality), kSmallText, palette_colour(14));

  // The same boundary as the "> 512" test in takes_rows: at 512 the live hint shows and BOUNCE is
  // disabled, and from 1024 the bounce hints show. Change both together.
  if (p.video_size < 513) {
    capture_hint(gui, kLiveVideoHint);
  } else {
    capture_hint(gui, kBounceVideoHint);
    capture_hint(gui, bounce_time_text(capture::measured_bounce_rate(), p.video_size, p.video_fps),
                 gpu.integrated);
  }
  add_space(2);
  push_font(gui, kProportional, kRowText);
  const std::string box(kKeepBounceData);
  // The checkbox flips the preference itself and returns true in the frame of the change, so one
  // save per click is enough.
  if (ImGui::Checkbox(box.c_str(), &p.keep_bounce_data)) save_editor_prefs(state);
  ImGui::PopFont();
  // The item rectangle and the hover test refer to the last submitted item, so no other item may
  // come between the checkbox and these lines.
  report_item(gui, "keep_bounce_data", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::IsItemHovered()) show_tooltip(gui, kKeepBounceDataHover);
}

/// The delete control of a row; true on a click.
bool delete_control(GuiContext& gui, ImVec2 at, bool armed, std::size_t row) {
  const std::string_view text = armed ? kDeleteArmedLabel : kDeleteLabel;
  const ImVec2 t = text_size(gui, kProportional, kDeleteText, text);
  const ImRect r(at, ImVec2(at.x + t.x, at.y + t.y));
  // The ID is the same for each row; the row index that takes_rows pushes makes it unique.
  const Response resp = sense_rect(ImGui::GetID("delete"), r);
  report_item(gui, (armed ? "take_delete_armed:" : "take_delete:") + std::to_string(row), r);
  draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, kDeleteText, r.Min,
            palette_colour(armed ? 8 : 14), text);
  if (resp.hovered) show_tooltip(gui, armed ? kDeleteArmedHover : kDeleteHover);
  return resp.clicked;
}

/// The running recording's take folder, which the list leaves out while it is being written.
std::optional<fs::path> recording_take(const GuiState& state) {
  if (!state.recording) return std::nullopt;
  return state.recording->take_folder();
}

// Draws the scrolling list. `skipped` must be a path that occurs in `takes`, because the height
// calculation subtracts one for it.
void takes_rows(GuiContext& gui, GuiState& state, CaptureOptionsState& page,
                const std::vector<TakeInfo>& takes, const std::optional<fs::path>& skipped) {
  const double now = gui.time();
  // While a delete stays armed, another frame is requested so that the time passed in here is
  // checked again even without input.
  if (keep_delete_armed(page.pending_take_delete, has_key_press(gui.input().key_events, Key::Escape), now)) {
    gui.request_repaint_after(0.3);
  }
  const bool running = bounce_running(state);
  const bool sized = state.prefs.video_size > 512;
  // If the BOUNCE text is 12 points high, 12 + 2 is raised to 18, and the 4 added make a row of
  // 22.
  const float row_height = std::max(text_size(gui, kProportional, 10.5f, "BOUNCE").y + 2.0f, 18.0f) + 4.0f;
  const float pitch = row_height + ImGui::GetStyle().ItemSpacing.y;
  // With a pitch of 26, two rows need 52 and get the minimum of 64, five get 130, and ten stop at
  // 150 and scroll.
  const float height =
      std::clamp(pitch * static_cast<float>(takes.size() - (skipped ? 1 : 0)), 64.0f, 150.0f);
  bool row_clicked = false;
  // Holds the clicked take until the list is finished, so that `running` stays true to the state
  // for all the rows of this frame.
  std::optional<fs::path> bounce_take;
  ImGui::BeginChild("takes_rows", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 64.0f), height));
  // One row; true when it deleted its take (the list it draws from is then out of date).
  auto draw_row = [&](std::size_t i) {
    const TakeInfo& take = takes[i];
    ImGui::PushID(static_cast<int>(i));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = window->DC.CursorPos;
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const ImRect text = label(gui, take.label, kRowText, palette_colour(13));
    report_item(gui, "take_row:" + std::to_string(i), text);

    const bool armed = page.pending_take_delete && page.pending_take_delete->path == take.path;
    const std::string_view del = armed ? kDeleteArmedLabel : kDeleteLabel;
    const float del_width = text_size(gui, kProportional, kDeleteText, del).x;
    const float bounce_width = text_size(gui, kProportional, 10.5f, "BOUNCE").x + 8.0f;
    // The controls are placed from the right edge: with `right` at 400, a delete text 40 wide
    // starts at 346, and a BOUNCE chip 58 wide starts at 346 - 8 - 58 = 280. An armed label of
    // another width shifts both.
    const float del_x = right - 14.0f - del_width;
    if (delete_control(gui, ImVec2(del_x, start.y + 2.0f), armed, i)) {
      row_clicked = true;
      // Any result other than Deleted leaves the take in place, and the rest of the row is drawn
      // as usual.
      if (click_delete(page.pending_take_delete, *page.takes_lister, take.path, now) ==
          DeleteClick::Deleted) {
        // This early exit must pop the row's ID itself to keep the stack balanced.
        ImGui::PopID();
        return true;  // the list is rescanned
      }
    }
    // hint_label draws at the layout cursor, so the cursor is moved to the chip's place and put
    // back afterwards.
    const ImVec2 keep = window->DC.CursorPos;
    window->DC.CursorPos = ImVec2(del_x - 8.0f - bounce_width, start.y);
    const bool can_bounce = !running && sized && take.finished;
    const Response b = hint_label(gui, "BOUNCE", false, palette_colour(4), can_bounce);
    window->DC.CursorPos = keep;
    report_item(gui, "take_bounce:" + std::to_string(i), b.rect);
    if (b.hovered) {
      if (can_bounce) {
        hover_text(b, kBounceHover);
      } else {
        // Names one reason when several apply: an unfinished take comes before a running bounce,
        // and that before too small a video size.
        show_tooltip(gui, !take.finished ? kBounceUnfinishedHover
                          : running      ? kBounceRunningHover
                                         : kBounceNeedsSizeHover);
      }
    }
    if (b.clicked) {
      row_clicked = true;
      bounce_take = take.path;
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_height));
    // ImGui counts a moved cursor towards the content size only once an item follows. The empty
    // item also adds the vertical spacing, which makes the step between rows equal to `pitch`.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return false;
  };
  // Maps list positions to indices in `takes`: with four takes and the second skipped it holds 0,
  // 2, 3, so position 1 draws take 2.
  std::vector<std::size_t> shown;
  shown.reserve(takes.size());
  for (std::size_t i = 0; i < takes.size(); ++i) {
    if (!skipped || takes[i].path != *skipped) shown.push_back(i);
  }
  // Only the rows in view are laid out; the others only take their height, so a frame costs the same
  // for any number of takes.
  ImGuiListClipper clipper;
  // The clipper computes which rows are in view from this height, so it must equal the real step
  // between rows or the scrolling would drift.
  clipper.Begin(static_cast<int>(shown.size()), pitch);
  bool deleted = false;
  while (!deleted && clipper.Step()) {
    for (int n = clipper.DisplayStart; n < clipper.DisplayEnd && !deleted; ++n) {
      deleted = draw_row(shown[static_cast<std::size_t>(n)]);
    }
  }
  // After a delete the loop stops before the clipper has run out. It is ended here, while the
  // child is still the current window, because its destructor would run only after EndChild.
  if (deleted) clipper.End();
  ImGui::EndChild();
  // Comes after the rows, since only then is it known whether this frame's click hit one of their
  // controls.
  disarm_on_click_elsewhere(page.pending_take_delete, row_clicked, gui.input().pointer_clicked);
  if (bounce_take) start_take_bounce(state, *bounce_take, held_modifiers().alt);
}

/// One scan of the Takes folder. [the scan's worker thread]
std::vector<TakeInfo> scan_takes_folder(capture::TakeRowsScanner& scanner) {
  const std::optional<fs::path> folder = files::takes_dir();
  if (!folder) return {};
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A clock before the epoch would wrap to a huge unsigned number, so negative times become 0.
  return scanner.scan(*folder, now < 0 ? 0 : static_cast<std::uint64_t>(now), elapsed_label);
}

void takes_section(GuiContext& gui, GuiState& state, CaptureOptionsState& page) {
  // The lister is made once and kept, and refresh is called with the current time in each frame
  // the section is drawn.
  if (!page.takes_lister) page.takes_lister = std::make_unique<TakesLister>(scan_takes_folder);
  page.takes_shown = page.takes_lister->refresh(gui.time());
  // The scan's list is drawn as soon as it is there.
  if (page.takes_lister->scanning()) gui.request_repaint_after(0.1);
  static const std::vector<TakeInfo> kNone;
  const std::vector<TakeInfo>& takes = page.takes_shown ? *page.takes_shown : kNone;
  const std::optional<fs::path> recording = recording_take(state);
  // A recording counts as hidden only if the scan already lists it. Five takes including it show
  // as 4, and five without it stay 5; subtracting unchecked would wrap around on an empty list.
  const bool skips = recording && std::any_of(takes.begin(), takes.end(),
                                              [&](const TakeInfo& t) { return t.path == *recording; });
  const std::size_t shown = takes.size() - (skips ? 1 : 0);
  add_space(8);
  section_heading(gui, "TAKES \u00b7 " + std::to_string(shown));
  if (shown == 0) {
    capture_hint(gui, kNoTakesHint);
    // Nothing to click on: an arm left from a take that is gone ends here.
    page.pending_take_delete.reset();
    return;
  }
  capture_hint(gui, kTakesHint);
  add_space(2);
  takes_rows(gui, state, page, takes, skips ? recording : std::nullopt);
}

// `folder` is a plain function pointer, so the lambdas passed in cannot capture. It is called only
// on a click, and nothing opens when it returns no path.
void folder_chip(GuiContext& gui, std::string_view text, std::optional<fs::path> (*folder)(),
                 std::string_view hover) {
  const Response r = hint_label(gui, text, false, palette_colour(4));
  report_item(gui, "folders:" + std::string(text), r.rect);
  if (r.hovered && !hover.empty()) show_tooltip(gui, hover);
  if (!r.clicked) return;
  if (std::optional<fs::path> dir = folder()) reveal_in_file_manager(std::move(*dir));
}

void folders_section(GuiContext& gui) {
  add_space(8);
  section_heading(gui, kFoldersHeading);
  add_space(2);
  ImGui::PushID("folders");
  folder_chip(gui, "PRESET", [] { return files::app_data_subdir(files::kPresetsFolderName); }, {});
  same_line();
  folder_chip(gui, "SNAPSHOT", [] { return files::app_data_subdir(files::kSnapshotsFolderName); }, {});
  same_line();
  folder_chip(gui, "TAKES", [] { return files::takes_dir(); }, {});
  same_line();
  folder_chip(gui, "WAVETABLE", [] { return files::wavetables_dir(); }, {});
  same_line();
  folder_chip(
      gui, "PACKAGES", [] { return files::packages_dir(); }, kPackagesHover);
  ImGui::PopID();
}

}  // namespace

// The reference stays valid as long as state.capture_options keeps its object.
CaptureOptionsState& capture_options_state(GuiState& state) {
  if (!state.capture_options) state.capture_options = std::make_shared<CaptureOptionsState>();
  return *state.capture_options;
}

void capture_options_section(GuiContext& gui, GuiState& state, const std::optional<visual::GpuInfo>& gpu) {
  // Worked out once, so the photo and video sections judge by the same GPU facts.
  const ExportGpu facts = export_gpu(gpu);
  CaptureOptionsState& page = capture_options_state(state);
  photo_section(gui, state, facts);
  video_section(gui, state, facts);
  takes_section(gui, state, page);
  folders_section(gui);
}

Response capture_size_chip(GuiContext& gui, bool allowed, std::uint32_t size, bool selected) {
  // A size beyond the GPU's limit is the chip's own disabled form: dimmed, and it takes no click.
  return hint_label(gui, std::to_string(size), selected, palette_colour(4), allowed);
}

}  // namespace qlr::capture_ui
