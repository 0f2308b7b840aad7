#pragma once
// The ALSA back-end over a playback stream its caller opened: the device name's own path, and a way in
// for streams made in the process itself.

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "common/result.hpp"

namespace qlr::fw::standalone {

class AudioBackend;
struct RunnerOptions;

/// Sets up `pcm`, opened non-blocking under the name `device`, for the options' rate and period. The
/// stream is closed with the back-end, or at once when it cannot be set up. [main-thread]
Result<std::unique_ptr<AudioBackend>> open_alsa_backend(snd_pcm_t* pcm, const std::string& device,
                                                        const RunnerOptions& options);

}  // namespace qlr::fw::standalone
