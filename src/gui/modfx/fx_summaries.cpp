/*
 * Formats the effects rack's header texts from plain values. Numbers reach the text as whole
 * percents through percent(), as fixed-point text, or as the bare note denominator, and the
 * filter's name comes from a table behind a range check.
 */
#include "gui/modfx/fx_summaries.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace qlr {

namespace {
constexpr std::array<std::string_view, 12> kFilterKinds{
    "LP 12", "HP 12",         "BP 12",   "LP 24",  "HP 24",           "Notch",
    "Peak 12", "Ladder LP 24", "Acid 18", "Comb +", "Comb \u2212", "Formant"};

// Gives the bare number without a sign, so 0.35 becomes "35"; only the tone summary appends "%".
std::string percent(float fraction) { return fixed_text(100.0 * static_cast<double>(fraction), 0); }
}  // namespace

// This check keeps the lookup in filter_kind_name inside the twelve-entry table: 11 passes, while
// 12 and -1 both become 0. The bound has to move together with the table's size.
int64_t shown_filter_kind(int64_t index) { return index >= 1 && index <= 11 ? index : 0; }
std::string_view filter_kind_name(int64_t index) { return kFilterKinds[static_cast<size_t>(shown_filter_kind(index))]; }

std::string viva_summary(float amount, float drift) { return "slop " + percent(amount) + " \u00b7 drift " + percent(drift); }

std::string filter_summary(int64_t kind, float cutoff_hz, bool active) {
  return std::string(filter_kind_name(kind)) + " \u00b7 " + fixed_text(cutoff_hz, 0) + " Hz \u00b7 " +
         (active ? "on" : "off");
}

std::string tone_summary(float tilt) { return "tilt " + percent(tilt) + "%"; }

std::string chorus_summary(float rate_hz, float mix) { return fixed_text(rate_hz, 2) + " Hz \u00b7 mix " + percent(mix); }

std::string delay_summary(bool synced, int32_t denominator, float time_ms, float feedback, float mix) {
  // Synced with denominator 8 gives "1/8", and the time is ignored; free running at 250 gives "250
  // ms".
  const std::string head = synced ? "1/" + std::to_string(denominator) : fixed_text(time_ms, 0) + " ms";
  return head + " \u00b7 fb " + percent(feedback) + " \u00b7 mix " + percent(mix);
}

std::string reverb_summary(float size, float mix) { return "room " + fixed_text(size, 2) + " \u00b7 mix " + percent(mix); }

}  // namespace qlr
