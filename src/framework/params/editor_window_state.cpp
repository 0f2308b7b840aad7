/*
 * Hands a requested window size from one thread to another without a lock, and converts a window
 * size to and from its JSON text. A request is a packed pair plus a separate flag, so the order of
 * the two stores matters.
 */
#include "framework/params/editor_window_state.hpp"

#include <array>

#include "json/record.hpp"

namespace qlr::framework {
namespace {

// The persisted form: one key, "size", holding width then height.
struct EditorWindowRecord {
  std::array<std::uint32_t, 2> size{};
};
auto json_record(json::Tag<EditorWindowRecord>) {
  return json::record("EditorWindowRecord", json::required("size", &EditorWindowRecord::size));
}

}  // namespace

std::optional<WindowSize> EditorWindowState::requested_size() const noexcept {
  if (!has_request_.load(std::memory_order_acquire)) return std::nullopt;
  return unpack(request_.load(std::memory_order_acquire));
}

void EditorWindowState::request_size(WindowSize size) noexcept {
  // The size goes in before the flag is raised: a reader that sees the flag through its acquire
  // load then also sees this size or a later one.
  request_.store(pack(size), std::memory_order_release);
  has_request_.store(true, std::memory_order_release);
}

std::string editor_window_state_text(WindowSize size) {
  return json::to_json_compact(EditorWindowRecord{{size.width, size.height}});
}

std::optional<WindowSize> read_editor_window_state_text(std::string_view text) {
  const auto record = json::from_json_text<EditorWindowRecord>(text);
  if (!record) return std::nullopt;
  return WindowSize{record->size[0], record->size[1]};
}

}  // namespace qlr::framework
