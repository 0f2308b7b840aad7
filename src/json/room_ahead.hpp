#pragma once
// The room a long text has reserved, taken from the system a step ahead of the bytes written into it:
// a step of pages in one call instead of a fault at each page the bytes reach. Fresh pages are most of
// what reading a text of megabytes costs (a saved state, the sound inside it).

#include <cstddef>
#include <string>

namespace qlr::json {

/// Follows one text as it grows inside its reserved room.
class RoomAhead {
 public:
  /// Makes sure the pages of `text`'s room are taken up to `end` bytes from its start, taking a step
  /// (a megabyte) beyond it, within the capacity, when they are not. Nothing in the room is changed. A
  /// room smaller than a step, or a system that cannot take pages ahead, has its pages faulted in as
  /// the bytes reach them.
  void take(std::string& text, std::size_t end) noexcept { take(text.data(), text.capacity(), end); }
  /// The same for a room of `capacity` bytes at `room`.
  void take(const char* room, std::size_t capacity, std::size_t end) noexcept;

 private:
  const char* room_ = nullptr;
  std::size_t taken_ = 0;
};

}  // namespace qlr::json
