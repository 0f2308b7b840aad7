#pragma once
// What the EXPORT page keeps of the takes list (its rows come from capture/takes_list.hpp): the list
// last scanned, rescanned every 2.5 s, and the arming of a take's deletion (a first click arms, a
// second deletes; Escape, a click elsewhere or 4 seconds disarm).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/takes_list.hpp"

namespace qlr::capture_ui {

using capture::TakeInfo;

/// The take list last scanned and the editor time of that scan.
struct TakesCache {
  std::vector<TakeInfo> takes;
  double scanned_at = 0.0;
};

/// A take armed for deletion by a first click, and the editor time of that click.
struct PendingTakeDelete {
  std::filesystem::path path;
  double armed_at = 0.0;
};

/// Seconds between two scans of the Takes folder while the page is shown.
inline constexpr double kTakesRescanSeconds = 2.5;
/// How long a deletion stays armed.
inline constexpr double kDeleteArmSeconds = 4.0;

/// The cached list, rescanned when there is none or it is older than 2.5 s; `scan` gives the rows.
template <typename Scan>
const std::vector<TakeInfo>& refreshed_takes(std::optional<TakesCache>& cache, double now, Scan&& scan) {
  if (!cache || now - cache->scanned_at > kTakesRescanSeconds) cache = TakesCache{scan(), now};
  return cache->takes;
}

/// Before the rows: Escape or an arm older than 4 s disarms. True while still armed (the page then asks
/// for a repaint after 0.3 s so that the arm ends on time).
bool keep_delete_armed(std::optional<PendingTakeDelete>& pending, bool escape_pressed, double now);

/// What a click on a row's delete control did.
enum class DeleteClick : std::uint8_t { Armed, Deleted };

/// A click on the delete control of `take`: arms an unarmed row (replacing any other arm); on the armed
/// row removes the take folder with all it holds (errors ignored), disarms and drops the cached list.
DeleteClick click_delete(std::optional<PendingTakeDelete>& pending, std::optional<TakesCache>& cache,
                         const std::filesystem::path& take, double now);

/// After the rows: a click anywhere that hit no row control disarms.
void disarm_on_click_elsewhere(std::optional<PendingTakeDelete>& pending, bool row_control_clicked,
                               bool clicked_anywhere);

}  // namespace qlr::capture_ui
