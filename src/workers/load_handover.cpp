/*
 * Holds the process-wide places where workers leave results for the editor, each a function-local
 * static built on first use. Banks are stored with their owner and the generation just raised, and
 * are handed out only for that same pair.
 */
#include "workers/load_handover.hpp"

namespace qlr {

namespace {

// A single entry serves all owners, so publishing for one drops another's untaken banks.
struct LeftBanks {
  std::mutex mutex;
  const void* owner = nullptr;
  std::uint64_t generation = 0;
  std::optional<engine::SoundBanks> banks;
};

LeftBanks& left_banks() {
  static LeftBanks left;
  return left;
}

}  // namespace

void publish_sound_banks(const void* owner, std::atomic<std::uint64_t>& generation,
                         engine::SoundBanks banks) {
  // Declared outside the locked block, so the old banks are freed after the mutex is released.
  std::optional<engine::SoundBanks> replaced;
  LeftBanks& left = left_banks();
  {
    // Raised under the lock: a frame that sees the new generation finds its banks.
    std::lock_guard lock(left.mutex);
    replaced.swap(left.banks);
    left.banks = std::move(banks);
    left.owner = owner;
    // fetch_add returns the old count: raising 7 records 8.
    left.generation = generation.fetch_add(1) + 1;
  }
}

std::optional<engine::SoundBanks> take_sound_banks(const void* owner, std::uint64_t generation) {
  std::optional<engine::SoundBanks> out;
  LeftBanks& left = left_banks();
  std::lock_guard lock(left.mutex);
  // A mismatch leaves the banks in place; swap, unlike a move, also empties the entry.
  if (left.banks && left.owner == owner && left.generation == generation) out.swap(left.banks);
  return out;
}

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
    // Keeps the index inside the array: slot 6 gives index 2.
    if (m.slot >= CUSTOM_WAVE_FIRST_KIND && m.slot < CUSTOM_WAVE_FIRST_KIND + OSC_COUNT) {
      out[m.slot - CUSTOM_WAVE_FIRST_KIND] = m.pack_id;
    }
  }
  return out;
}

}  // namespace qlr
