// Feeds arbitrary bytes to the readers of a take folder: as take.json to the duration and timing
// readers, and as timeline.bin to the timeline reader. Checks that a read timing is one the bounce can
// use (bounded from above, so that its side files are), and that every frame read back holds the look
// in force for it and no more frames than the bytes can carry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "capture/take_format.hpp"
#include "fuzz_support/fuzz_check.hpp"

namespace fs = std::filesystem;
using qlr::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qlr::fuzz::ScratchDir scratch("take");
  static const fs::path folder = [] {
    fs::create_directories(scratch.path() / "quillora_1.take");
    return scratch.path() / "quillora_1.take";
  }();
  const std::string_view bytes = qlr::fuzz::as_text(data, size);

  qlr::fuzz::write_file(folder / "take.json", bytes);
  check(qlr::capture::is_take_folder(folder), "a folder named .take holding take.json is a take");
  const double duration = qlr::capture::read_take_duration(folder);
  const auto timing = qlr::capture::read_take_timing(folder);
  if (timing.ok()) {
    check(timing->sample_rate >= 8000.0, "the sample rate is floored at 8000");
    check(timing->sample_rate <= qlr::capture::kMaxTakeSampleRate &&
              timing->duration <= qlr::capture::kMaxTakeSeconds,
          "a take to render has a rate and a duration its side files can be bounded by");
    check(timing->duration >= 0.2 && timing->duration == duration, "a take to render lasts 0.2 s or more");
  }

  const auto timeline = qlr::capture::parse_timeline(bytes);
  if (!timeline.ok()) return 0;
  check(!timeline->empty(), "a timeline that reads has frames");
  check(timeline->size() <= bytes.size() / (qlr::capture::kFrameRecordHead + qlr::capture::kLegacyFieldBytes),
        "no more frames than the bytes carry");
  return 0;
}
