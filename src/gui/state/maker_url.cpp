/*
 * Hands out QLR_MAKER_URL, a text fixed at build time, as a view.
 */
#include "gui/state/maker_url.hpp"

namespace qlr {

std::string_view maker_url() { return QLR_MAKER_URL; }

}  // namespace qlr
