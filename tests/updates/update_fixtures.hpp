// What the update tests share: the hosts a download may come from, and the clock they read.
#pragma once

#include <cstdint>
#include <string_view>

namespace qlr::updates::fixtures {

/// The hosts the tests' builds accept downloads from.
inline constexpr std::string_view kHosts[] = {"updates.example.test", "www.updates.example.test",
                                              "maker.example.test", "www.maker.example.test",
                                              "maker.updates.example.test"};

/// The time the tests' clocks read, in milliseconds since 1970.
inline constexpr std::uint64_t kNow = 1'800'000'000'000;

}  // namespace qlr::updates::fixtures
