#pragma once
// X errors and lost connections on the displays this process opens itself. Xlib's handlers are
// process-wide, and its own end the process: an error raised by an ordinary event (a window that closed
// before we answered it) or a server that goes away would end the program without its shutdown, or,
// in a plug-in, the host. While a display is watched, its X errors are counted and its loss is noted,
// and the program goes on; errors and losses of every other display (a host's) go to the handlers that
// were in place before ours.

#include <cstdint>

struct _XDisplay;

namespace qlr::platform {

/// Starts watching a display just opened; the first watch installs the process's handlers.
/// [main-thread]
void watch_x_display(_XDisplay* display);
/// Stops watching it, before it is closed; the last one puts the handlers before ours back, unless
/// someone has installed others since. [main-thread]
void unwatch_x_display(_XDisplay* display);
/// X errors raised by the display's requests so far (a watched display only). [thread-safe]
uint64_t x_errors_seen(_XDisplay* display);
/// Whether the display's connection to the server was lost: every further request on it does nothing
/// and answers nothing. [thread-safe]
bool x_connection_lost(_XDisplay* display);

}  // namespace qlr::platform
