#pragma once
// Whether the program can show its window at all. Kept apart so that the X11 headers, with their
// macros, stay out of the rest of the program.

namespace qlr::app {

/// True when the display named by $DISPLAY answers. [main-thread]
bool display_available();

}  // namespace qlr::app
