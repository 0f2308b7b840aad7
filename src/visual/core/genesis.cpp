/*
 * Holds at most one pending preset path behind a mutex, so a path offered on one thread can be
 * taken on another and is handed out once.
 */
#include "visual/core/genesis.hpp"

#include <mutex>
#include <utility>

namespace qlr::visual {

namespace {
struct GenesisSlot {
  std::mutex mutex;
  std::optional<std::filesystem::path> request;
};
GenesisSlot& genesis_slot() {
  // Built on first use; C++ makes that initialisation thread-safe.
  static GenesisSlot slot;
  return slot;
}
}  // namespace

std::optional<std::filesystem::path> take_genesis_request() {
  GenesisSlot& s = genesis_slot();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.request, std::nullopt);
}

void offer_genesis_request(std::filesystem::path preset) {
  GenesisSlot& s = genesis_slot();
  std::lock_guard lock(s.mutex);
  s.request = std::move(preset);
}

}  // namespace qlr::visual
