#pragma once
// What the EXPORT page keeps of the takes list (its rows come from capture/takes_list.hpp): the list
// a worker thread last scanned, and the arming of a take's deletion (a first click arms, a second
// deletes; Escape, a click elsewhere or 4 seconds disarm). The GUI thread never reads the Takes folder
// or a take.json: it starts a scan at most every 2.5 s while the page is shown and draws the list the
// last finished scan left; the scan reads a take.json again only when it changed.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_threads.hpp"
#include "capture/takes_list.hpp"

namespace qlr::capture_ui {

using capture::TakeInfo;
using TakeRows = std::shared_ptr<const std::vector<TakeInfo>>;

/// A take armed for deletion by a first click, and the editor time of that click.
struct PendingTakeDelete {
  std::filesystem::path path;
  double armed_at = 0.0;
};

/// Seconds from the end of one scan of the Takes folder to the start of the next while the page is shown.
inline constexpr double kTakesRescanSeconds = 2.5;
/// How long a deletion stays armed.
inline constexpr double kDeleteArmSeconds = 4.0;

/// The takes list scanned off the GUI thread.
class TakesLister {
 public:
  /// One scan: the rows of the Takes folder, through the scanner that remembers what it read.
  /// [the scan's worker thread]
  using Scan = std::function<std::vector<TakeInfo>(capture::TakeRowsScanner&)>;

  /// `threads`: the registry the scans run in (none: the process-wide one).
  explicit TakesLister(Scan scan, capture::CaptureThreads* threads = nullptr);
  TakesLister(const TakesLister&) = delete;
  TakesLister& operator=(const TakesLister&) = delete;
  /// A running scan is left to end on its own (it reads nothing that can block) and is joined by
  /// its registry.
  ~TakesLister();

  /// The list the last finished scan left (none before the first has finished); starts a scan when
  /// none runs and there is no list yet, a rescan was asked for, or the last scan ended more than
  /// 2.5 s before `now`. [main-thread]
  TakeRows refresh(double now);
  /// Drops `take` from the list at once and rescans at the next refresh (after a deletion). [main-thread]
  void forget(const std::filesystem::path& take);
  /// A scan runs. [main-thread]
  bool scanning() const;
  /// Scans started so far. [main-thread]
  std::uint64_t scans_started() const noexcept { return started_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  capture::CaptureThreads* threads_;
  TakeRows rows_;
  std::uint64_t picked_up_ = 0;  ///< scans whose lists were taken over
  std::uint64_t started_ = 0;
  std::optional<double> ended_at_;  ///< editor time at which the last scan's list was taken over
  bool rescan_ = true;
};

/// Before the rows: Escape or an arm older than 4 s disarms. True while still armed (the page then asks
/// for a repaint after 0.3 s so that the arm ends on time).
bool keep_delete_armed(std::optional<PendingTakeDelete>& pending, bool escape_pressed, double now);

/// What a click on a row's delete control did.
enum class DeleteClick : std::uint8_t { Armed, Deleted };

/// A click on the delete control of `take`: arms an unarmed row (replacing any other arm); on the armed
/// row removes the take folder with all it holds (errors ignored), disarms and drops the row from the
/// list, which is rescanned.
DeleteClick click_delete(std::optional<PendingTakeDelete>& pending, TakesLister& lister,
                         const std::filesystem::path& take, double now);

/// After the rows: a click anywhere that hit no row control disarms.
void disarm_on_click_elsewhere(std::optional<PendingTakeDelete>& pending, bool row_control_clicked,
                               bool clicked_anywhere);

}  // namespace qlr::capture_ui
