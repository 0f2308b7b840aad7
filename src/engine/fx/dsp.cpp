#include "engine/fx/dsp.hpp"

namespace qlr::fx {

AllpassLine make_allpass_line(std::size_t size, float delay) {
  AllpassLine ap;
  ap.buffer.assign(size, 0.0f);
  ap.delay = delay;
  return ap;
}

}  // namespace qlr::fx
