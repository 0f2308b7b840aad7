#include "framework/editor/ui_settings.hpp"

#include <atomic>

namespace qlr {

namespace {
std::atomic<uint8_t> g_frame_divisor{1};
std::atomic<uint8_t> g_freq_decimals{2};
}  // namespace

uint8_t frame_divisor() { return g_frame_divisor.load(std::memory_order_relaxed); }
void set_frame_divisor(uint8_t divisor) {
  g_frame_divisor.store(divisor == 2 ? 2 : 1, std::memory_order_relaxed);
}

uint8_t freq_decimals() { return g_freq_decimals.load(std::memory_order_relaxed); }
void set_freq_decimals(uint8_t decimals) { g_freq_decimals.store(decimals, std::memory_order_relaxed); }

}  // namespace qlr
