#pragma once
// Device listings of the individual back-ends, gathered by list_output_devices and list_input_devices.

#include <string>
#include <vector>

namespace qlr::fw::standalone {

std::vector<std::string> list_alsa_output_devices();
std::vector<std::string> list_alsa_input_devices();
/// The JACK server's physical audio ports with the given direction flags.
std::vector<std::string> list_jack_ports(unsigned long direction);

}  // namespace qlr::fw::standalone
