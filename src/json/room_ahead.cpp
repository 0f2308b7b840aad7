#include "json/room_ahead.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qlr::json {
namespace {

/// Pages are taken a megabyte at a time: few calls, and little taken that a text may not fill.
constexpr std::size_t kStep = std::size_t{1} << 20;

}  // namespace

void RoomAhead::take(const char* room, std::size_t capacity, std::size_t end) noexcept {
  if (capacity < kStep) return;  // a room smaller than a step is left to the faults
  if (room != room_) {
    // Another room (the text was reserved again): nothing of it is known to be taken.
    room_ = room;
    taken_ = 0;
  }
  if (end <= taken_) return;
  const std::size_t to = std::min(capacity, std::max(end, taken_ + kStep));
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Whole pages around the bytes: a page that holds a byte of the room is mapped, and taking it for
  // writing keeps what it holds.
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(room_ + taken_) & ~(page - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(room_ + to) + page - 1) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
  taken_ = to;
}

}  // namespace qlr::json
