#pragma once
// Display names of the modulation sources and destinations, as every route list, tooltip and import
// message shows them. [thread-safe]: pure functions.

#include <cstdint>
#include <string>
#include <string_view>

namespace qlr {

/// The source's name ("LFO 1" … "EXPRESSION"); "—" for 0 and every id above 13.
std::string_view mod_source_name(std::uint8_t source) noexcept;

/// The destination's label: "Osc 2 · WT Pos" for 13, "Filter · Cutoff" for 48, "Osc 1 · FM/AM ← Osc 1"
/// for 87, "Dest 103" for ids no destination uses. Never fails.
std::string mod_dest_name(std::uint16_t dest);

}  // namespace qlr
