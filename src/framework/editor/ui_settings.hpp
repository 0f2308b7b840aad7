#pragma once
// A process-wide setting that the editors of one process share and rewrite from the GUI thread: the
// frame divisor of every editor's frame timer. It is an atomic only so that a reader on another thread
// never sees a torn value; the GUI thread is the one writer.

#include <cstdint>

namespace qlr {

/// Every n-th tick of an editor's frame timer runs a GUI pass; n is 1 or 2. [thread-safe]
uint8_t frame_divisor();
/// Sets the frame divisor; values other than 2 mean 1. [thread-safe]
void set_frame_divisor(uint8_t divisor);

}  // namespace qlr
