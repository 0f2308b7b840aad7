#pragma once
// The one-line summaries of the effects rack's section headers, and the fixed-point number text they
// are made of. Pure: the rack hands in the parameters' plain values.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/number_text.hpp"

namespace qlr {

/// The filter kind's name by `filter-kind`; a value outside 0..11 names the first kind, "LP 12".
std::string_view filter_kind_name(int64_t index);
/// The index the kind combo shows and selects: the value when it is 1..11, else 0.
int64_t shown_filter_kind(int64_t index);

std::string viva_summary(float amount, float drift);
std::string filter_summary(int64_t kind, float cutoff_hz, bool active);
std::string tone_summary(float tilt);
std::string chorus_summary(float rate_hz, float mix);
/// Synced: "1/" + the denominator (never the note kind); free running: the time in milliseconds.
std::string delay_summary(bool synced, int32_t denominator, float time_ms, float feedback, float mix);
std::string reverb_summary(float size, float mix);

}  // namespace qlr
