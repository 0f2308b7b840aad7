#pragma once
// Addresses that are settings of the build (CMake cache variables, see this folder's CMakeLists.txt).
// The default build names no real service: the base address is empty, so no check leaves the machine,
// and no download host is accepted.

#include <span>
#include <string_view>

namespace qlr::updates {

/// The update service's "https://" origin without a trailing "/"; empty when the build has none.
std::string_view update_base_url() noexcept;

/// The accepted download hosts in lower case: the update service's host and its "www." form, the
/// maker's site host and its "www." form, and the maker-named sub-host of the update service.
std::span<const std::string_view> accepted_download_hosts() noexcept;

/// The maker's page for this product, opened for a release without a page of its own.
std::string_view product_page_url() noexcept;

/// The maker's home page and its short display name for hover texts.
std::string_view maker_site_url() noexcept;
std::string_view maker_site_name() noexcept;

}  // namespace qlr::updates
