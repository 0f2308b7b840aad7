/*
 * Carries the outcome of a buffer mapping from sender to receiver and gathers finished frames into
 * one image. The two ends share an atomic state that leaves Pending once, by send or close.
 * poll_readback_slots polls the device first, then reads each ticket's receiver, frees finished
 * slots and takes pixels from the mapped ones.
 */
#include "visual/core/readback.hpp"

#include <cstdio>

namespace qlr::visual {

MapOutcomeSender& MapOutcomeSender::operator=(MapOutcomeSender&& other) noexcept {
  if (this != &other) {
    // Closes the channel held so far before taking the new one; otherwise its receiver would stay
    // at Pending.
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void MapOutcomeSender::send(bool mapped) noexcept {
  if (!channel_) return;
  MapOutcome expected = MapOutcome::Pending;
  // Succeeds only from Pending, so the first outcome stands and the destructor's later close
  // cannot overwrite a sent result.
  channel_->state.compare_exchange_strong(expected, mapped ? MapOutcome::Mapped : MapOutcome::Failed,
                                          std::memory_order_acq_rel);
}

void MapOutcomeSender::close() noexcept {
  if (!channel_) return;
  MapOutcome expected = MapOutcome::Pending;
  channel_->state.compare_exchange_strong(expected, MapOutcome::Closed, std::memory_order_acq_rel);
  channel_.reset();
}

std::pair<MapOutcomeSender, MapOutcomeReceiver> make_map_channel() {
  auto channel = std::make_shared<detail::MapChannel>();
  return {MapOutcomeSender(channel), MapOutcomeReceiver(channel)};
}

std::uint32_t readback_row_stride(std::uint32_t width) noexcept {
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * 4u;
  const std::uint64_t padded = (bytes + 255u) / 256u * 256u;
  // Width 100 gives 400 bytes, padded to 512. A stride beyond 32 bits saturates at the largest
  // multiple of 256 that fits.
  return padded > UINT32_MAX ? UINT32_MAX / 256u * 256u : static_cast<std::uint32_t>(padded);
}

void poll_readback_slots(ReadbackDevice& renderer, ReadbackEntries& entries,
                         std::optional<ReadbackPixels>& pixels, std::uint64_t& latest, bool wait) {
  renderer.poll(wait);
  const std::uint32_t stride = readback_row_stride(renderer.output_width());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i]) continue;
    const MapOutcome outcome = entries[i]->receiver.try_receive();
    if (outcome == MapOutcome::Pending) continue;
    const std::uint64_t stamp = entries[i]->stamp;
    // Emptied before the outcome is judged, so that a failed mapping frees its slot too; the stamp
    // is saved first for that reason.
    entries[i].reset();
    if (outcome != MapOutcome::Mapped) {
      std::fprintf(stderr, "GPU readback map failed for staging slot %zu\n", i);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    renderer.take_mapped(i, bytes);
    // Slots are visited by index, not by age, so the stamp decides which frame is newest.
    // take_mapped runs even for a frame dropped here, because it also unmaps the buffer.
    if (!pixels || stamp >= latest) {
      pixels = ReadbackPixels{std::move(bytes), stride};
      latest = stamp;
    }
  }
}

}  // namespace qlr::visual
