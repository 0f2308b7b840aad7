#include "gui/capture/bounce_control.hpp"

#include "framework/log/log.hpp"

namespace qlr::capture_ui {

bool bounce_running(const GuiState& state) { return state.bounce_job != nullptr; }

std::optional<BounceProgress> bounce_progress(const GuiState&) { return std::nullopt; }

void start_take_bounce(GuiState&, const std::filesystem::path&, bool) {
  fw::log::info("capture", "the offline bounce is not built yet");
}

void cancel_bounce(GuiState&) {}

}  // namespace qlr::capture_ui
