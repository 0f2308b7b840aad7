#pragma once
// The genesis request slot: one process-wide place for a pending request to load a preset file. The
// editor takes it once per frame and, when one is there, loads that preset like any library load.

#include <filesystem>
#include <optional>

namespace qlr::visual {

/// Moves the pending request out, leaving the slot empty. [thread-safe]
std::optional<std::filesystem::path> take_genesis_request();

/// Leaves a request in the slot, replacing one not yet taken. [thread-safe]
void offer_genesis_request(std::filesystem::path preset);

}  // namespace qlr::visual
