#pragma once
// The maker's web address, which the wave names' "Get it:" line shows and the missing-content dialog's
// store links open.

#include <string_view>

namespace qlr {

/// The maker's web address this build was made with: an https:// origin without a trailing /.
std::string_view maker_url();

}  // namespace qlr
