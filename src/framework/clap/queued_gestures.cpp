/*
 * Implements a ring with one producer and one consumer: the gesture calls advance tail_, and pop
 * advances head_. Both counters only grow, and the slot is the counter modulo kCapacity.
 * queued_open_ counts the ends still owed to the host; begins and values leave that many slots
 * free, which lets an end be pushed without a check.
 */
#include "framework/clap/queued_gestures.hpp"

#include <algorithm>

#include "framework/params/host_params.hpp"

namespace qlr::fw::clap {

QueuedParamGestures::QueuedParamGestures(std::vector<std::pair<const framework::Param*, uint32_t>> ids)
    : ids_(std::move(ids)) {
  // Pairs sort by address first, the key id_of searches on.
  std::sort(ids_.begin(), ids_.end());
}

const uint32_t* QueuedParamGestures::id_of(const framework::Param& param) const noexcept {
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), &param,
                                   [](const auto& entry, const framework::Param* key) { return entry.first < key; });
  return it != ids_.end() && it->first == &param ? &it->second : nullptr;
}

QueuedParamGestures::Open* QueuedParamGestures::open_of(const framework::Param& param) noexcept {
  for (std::size_t i = 0; i < open_count_; ++i)
    if (open_[i].param == &param) return &open_[i];
  return nullptr;
}

std::size_t QueuedParamGestures::free_slots() const noexcept {
  // The acquire pairs with pop's release, so a slot counted as free has already been copied out.
  // With tail 1030 and head 10, 1020 slots are used and 4 free.
  const uint64_t used = tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire);
  return kCapacity - static_cast<std::size_t>(used);
}

void QueuedParamGestures::push(const HostParamChange& change) noexcept {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  ring_[tail % kCapacity] = change;
  // Published after the slot is written, so the consumer never reads a half-filled change.
  tail_.store(tail + 1, std::memory_order_release);
}

void QueuedParamGestures::begin_set_parameter(framework::Param& param) {
  const uint32_t* id = id_of(param);
  if (!id || open_of(param) || open_count_ == kMaxOpenGestures) return;
  Open& open = open_[open_count_++];
  // With three ends already owed, this begin needs five free slots. Without them the gesture stays
  // listed as unqueued, which keeps its values and end out of the ring.
  open.param = &param;
  // Room for this begin and its end, beside the ends already promised.
  open.queued = free_slots() >= 2 + queued_open_;
  if (!open.queued) return;
  ++queued_open_;
  push({HostParamChange::Kind::Begin, *id, 0.0});
}

void QueuedParamGestures::set_parameter_normalized(framework::Param& param, float normalized) {
  param.set_normalized(normalized);
  const uint32_t* id = id_of(param);
  if (!id) return;
  const Open* open = open_of(param);
  if (open && !open->queued) return;  // the host has no begin for this gesture
  if (free_slots() < 1 + queued_open_) return;
  // Reads the value back from the parameter, so the host gets what it now holds.
  push({HostParamChange::Kind::Value, *id, framework::host_value(param)});
}

void QueuedParamGestures::end_set_parameter(framework::Param& param) {
  Open* open = open_of(param);
  if (!open) return;
  if (open->queued) {
    // Needs no room check, as the begin reserved this slot; id_of cannot be null, since only
    // parameters with an id are opened.
    push({HostParamChange::Kind::End, *id_of(param), 0.0});
    --queued_open_;
  }
  *open = open_[--open_count_];
}

void QueuedParamGestures::mark_state_dirty() {
  if (dirty_sink_) dirty_sink_();
}

void QueuedParamGestures::end_open_gestures() {
  while (open_count_ > 0) end_set_parameter(*open_[open_count_ - 1].param);
}

bool QueuedParamGestures::pop(HostParamChange& out) noexcept {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  out = ring_[head % kCapacity];
  // Released only after the copy, because the producer may then overwrite the slot.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool QueuedParamGestures::pending() const noexcept {
  return head_.load(std::memory_order_acquire) != tail_.load(std::memory_order_acquire);
}

}  // namespace qlr::fw::clap
