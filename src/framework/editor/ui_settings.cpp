/*
 * Keeps the frame divisor in a relaxed atomic; the setter normalizes its input, so 0 reads back as
 * 1.
 */
#include "framework/editor/ui_settings.hpp"

#include <atomic>

namespace qlr {

namespace {
std::atomic<uint8_t> g_frame_divisor{1};
}  // namespace

uint8_t frame_divisor() { return g_frame_divisor.load(std::memory_order_relaxed); }
void set_frame_divisor(uint8_t divisor) {
  g_frame_divisor.store(divisor == 2 ? 2 : 1, std::memory_order_relaxed);
}

}  // namespace qlr
