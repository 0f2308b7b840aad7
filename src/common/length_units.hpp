#pragma once
// Whether the texts of physical lengths show inches rather than centimetres: one flag per process,
// shared by all instances. The preferences keep it in step with their `units_imperial` whenever they are
// read or saved; the length formatters read it. [thread-safe]

#include <atomic>

namespace qlr {

/// True while lengths show in inches.
inline std::atomic<bool> units_imperial_flag{false};

}  // namespace qlr
