#pragma once
// Where the plate sits in the cymatics frame image: the image's opening, as fractions of its width
// and height. The canvas places the plate square in this opening, and the artwork draws the frame
// around it, so both read the same numbers.

namespace qlr::canvas {

struct FrameWindow {
  float left, top, right, bottom;
};

inline constexpr FrameWindow kFrameWindow{0.1686f, 0.1705f, 0.8065f, 0.8266f};

}  // namespace qlr::canvas
