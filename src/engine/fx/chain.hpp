#pragma once
// The stages after the voices as one chain: filter, tone tilt, master volume, chorus, tape delay and
// reverb, in this order within every frame.
//
// A run of frames goes through the first four stages frame by frame and then through the delay and
// the reverb as a run, which lets those two take each of their lines through the whole run at once. The
// stages keep their own state, so the result is bit for bit that of the frames taken one at a time; the one
// value two stages share, the visual peak follower, takes the delay's and the reverb's steps in frame order.

#include <cstddef>

#include "engine/fx/chorus.hpp"
#include "engine/fx/filter.hpp"
#include "engine/fx/reverb.hpp"
#include "engine/fx/tape_delay.hpp"
#include "engine/fx/tone.hpp"

namespace qlr::fx {

/// The modulation sums one frame of the chain takes.
struct ChainMods {
  FilterMods filter;
  float master_volume = 0.0f;
  ChorusMods chorus;
  DelayMods delay;
  float reverb_mix = 0.0f;
};

/// The stages of the chain.
struct EffectChain {
  FilterStage& filter;
  ToneStage& tone;
  ChorusStage& chorus;
  TapeDelayStage& delay;
  ReverbStage& reverb;
};

/// Runs n frames in place through the chain, frame i with mods[i]; `visual_out_level` is the visual
/// peak follower of the delay and the reverb. Returns the master volume factor of the last frame
/// (1 when n is 0). [audio-thread]
float run_effect_chain(const EffectChain& chain, Frame* frames, const ChainMods* mods, std::size_t n,
                       float& visual_out_level) noexcept;

}  // namespace qlr::fx
