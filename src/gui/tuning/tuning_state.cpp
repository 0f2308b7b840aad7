/*
 * Creates the shared tuning page state on first request and returns that object afterwards.
 */
#include "gui/tuning/tuning_state.hpp"

#include <memory>

namespace qlr {

TuningPageState& tuning_page_state(GuiState& state) {
  if (!state.tuning_page) state.tuning_page = std::make_shared<TuningPageState>();
  return *state.tuning_page;
}

}  // namespace qlr
