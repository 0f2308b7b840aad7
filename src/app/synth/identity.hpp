#pragma once
// The plug-in's identity as hosts see it.

#include "framework/clap/wrapper.hpp"

namespace qlr::app {

inline constexpr char CLAP_ID[] = "com.orvendel.quillora-v2";
inline constexpr char NAME[] = "Quillora V2";
inline constexpr char VENDOR[] = "Orvendel";
inline constexpr char VERSION[] = "2.2.4b";
inline constexpr char CLAP_DESCRIPTION[] = "Quillora V2 wavetable synthesizer with cymatics visualization";
/// The maker's web address is a setting of the build; manual and support use the same address.
inline constexpr char URL[] = QLR_MAKER_URL;

inline fw::clap::PluginIdentity plugin_identity() {
  return {CLAP_ID, NAME, VENDOR, URL, VERSION, URL, URL, CLAP_DESCRIPTION, {"instrument", "synthesizer", "stereo"}};
}

}  // namespace qlr::app
