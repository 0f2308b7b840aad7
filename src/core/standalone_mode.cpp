/*
 * Keeps a process-wide flag, false until set; a reader seeing true also sees the setter's earlier
 * writes.
 */
#include "core/standalone_mode.hpp"

namespace qlr::core {

namespace {
std::atomic<bool> g_standalone{false};
}  // namespace

void set_standalone_mode(bool on) noexcept { g_standalone.store(on, std::memory_order_release); }

bool standalone_mode() noexcept { return g_standalone.load(std::memory_order_acquire); }

}  // namespace qlr::core
