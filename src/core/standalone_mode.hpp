#pragma once
// Whether this process is the standalone program. Its entry sets the flag once, before the runner
// starts; the plug-in library never sets it. Each initialisation of the plug-in object copies it.

#include <atomic>

namespace qlr::core {

/// [thread-safe] Marks the process as the standalone program (tests also clear it again).
void set_standalone_mode(bool on = true) noexcept;

/// [thread-safe]
bool standalone_mode() noexcept;

}  // namespace qlr::core
