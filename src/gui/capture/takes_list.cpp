#include "gui/capture/takes_list.hpp"

#include <system_error>

namespace qlr::capture_ui {

namespace fs = std::filesystem;

bool keep_delete_armed(std::optional<PendingTakeDelete>& pending, bool escape_pressed, double now) {
  if (!pending) return false;
  if (escape_pressed || now - pending->armed_at > kDeleteArmSeconds) pending.reset();
  return pending.has_value();
}

DeleteClick click_delete(std::optional<PendingTakeDelete>& pending, std::optional<TakesCache>& cache,
                         const fs::path& take, double now) {
  if (!pending || pending->path != take) {
    pending = PendingTakeDelete{take, now};
    return DeleteClick::Armed;
  }
  std::error_code ignored;
  fs::remove_all(take, ignored);
  pending.reset();
  cache.reset();
  return DeleteClick::Deleted;
}

void disarm_on_click_elsewhere(std::optional<PendingTakeDelete>& pending, bool row_control_clicked,
                               bool clicked_anywhere) {
  if (pending && !row_control_clicked && clicked_anywhere) pending.reset();
}

}  // namespace qlr::capture_ui
