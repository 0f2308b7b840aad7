#include "workers/load_handover.hpp"

namespace qlr {

LoadHandover& load_handover() {
  static LoadHandover slots;
  return slots;
}

HandoverSlot<std::filesystem::path>& saved_preset_path() {
  static HandoverSlot<std::filesystem::path> slot;
  return slot;
}

HandoverSlot<std::string>& worker_status_text() {
  static HandoverSlot<std::string> slot;
  return slot;
}

MissingPackages missing_packages_of(const std::vector<MissingContent>& missing) {
  MissingPackages out;
  for (const MissingContent& m : missing) {
    if (m.slot >= CUSTOM_WAVE_FIRST_KIND && m.slot < CUSTOM_WAVE_FIRST_KIND + OSC_COUNT) {
      out[m.slot - CUSTOM_WAVE_FIRST_KIND] = m.pack_id;
    }
  }
  return out;
}

}  // namespace qlr
