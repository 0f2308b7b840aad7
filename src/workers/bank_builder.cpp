/*
 * Builds the wavetable banks of a sound on a background thread, where the newest request wins.
 * start queues a job, the thread builds it, and the banks leave through take, wait or a sender
 * given to deliver. The mutex guards the queue, the result and the running flag. A serial number,
 * raised by start, cancel and the destructor, marks older jobs as stale.
 */
#include "workers/bank_builder.hpp"

#include <system_error>
#include <utility>

namespace qlr {

bool BankTables::empty() const noexcept {
  for (const auto& t : osc)
    if (t) return false;
  for (const auto& t : lfo)
    if (t) return false;
  return true;
}

// Raising the serial makes a build under way stop at its next table. The lock must be released
// before the join, since the thread needs it to finish.
SoundBankBuilder::~SoundBankBuilder() {
  {
    std::lock_guard lock(mutex_);
    queued_.reset();
    serial_.fetch_add(1);
  }
  if (thread_.joinable()) thread_.join();
}

// Works without the lock and checks the serial before each table, so a stale job costs one more
// table at most. Where a table holds no samples, the bank handed to start stays in place.
bool SoundBankBuilder::build(Job& job) const {
  const auto one = [&](const std::optional<SampleList>& table, std::unique_ptr<engine::WavetableBank>& bank) {
    if (serial_.load() != job.serial) return false;
    if (engine::holds_bank_samples(table)) bank = engine::build_wavetable_bank(*table);
    return true;
  };
  for (std::size_t k = 0; k < CUSTOM_WAVE_COUNT; ++k)
    if (!one(job.tables.osc[k], job.banks.osc[k])) return false;
  for (std::size_t k = 0; k < LFO_WAVE_COUNT; ++k)
    if (!one(job.tables.lfo[k], job.banks.lfo[k])) return false;
  return serial_.load() == job.serial;
}

void SoundBankBuilder::run() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      // The flag falls under the same lock that finds the queue empty, so start either sees a
      // running thread that will take its job or launches a new one.
      if (!queued_) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      job = std::move(*queued_);
      queued_.reset();
      running_generation_ = job.generation;
    }
    const bool whole = build(job);
    std::unique_lock lock(mutex_);
    // Checked again under the lock, because the serial may have moved since the build returned.
    if (!whole || serial_.load() != job.serial) continue;  // a stale job's banks are freed here
    if (delivery_ && delivery_->serial == job.serial) {
      // Sent from here, outside the lock: the sender may take locks of its own.
      Delivery d = std::move(*delivery_);
      delivery_.reset();
      lock.unlock();
      d.send(std::move(job.banks));
      continue;
    }
    built_ = Built{job.generation, std::move(job.banks)};
  }
}

void SoundBankBuilder::join_if_idle() {
  // A thread that found no job has ended or is ending: joining it waits for no build.
  if (!running_ && thread_.joinable()) thread_.join();
}

// Replaces any queued job, finished result and pending delivery. A thread already running picks
// the new job up itself.
void SoundBankBuilder::start(std::uint64_t generation, BankTables tables, engine::SoundBanks banks) {
  std::unique_lock lock(mutex_);
  built_.reset();
  delivery_.reset();
  queued_ = Job{serial_.fetch_add(1) + 1, generation, std::move(tables), std::move(banks)};
  if (running_) return;
  join_if_idle();
  try {
    // The thread waits for the mutex held here, so it cannot look at the queue before the flag is
    // set.
    thread_ = std::thread([this] { run(); });
    running_ = true;
  } catch (const std::system_error&) {
    // No thread to spare: the sound still gets its banks, built here.
    Job job = std::move(*queued_);
    queued_.reset();
    lock.unlock();
    build(job);
    lock.lock();
    if (serial_.load() == job.serial) built_ = Built{job.generation, std::move(job.banks)};
  }
}

// Hands the banks out once. A result of another generation stays where it is.
std::optional<engine::SoundBanks> SoundBankBuilder::take(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  join_if_idle();
  if (!built_ || built_->generation != generation) return std::nullopt;
  std::optional<engine::SoundBanks> out = std::move(built_->banks);
  built_.reset();
  return out;
}

std::optional<engine::SoundBanks> SoundBankBuilder::wait(std::uint64_t generation) {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
  }
  return take(generation);
}

void SoundBankBuilder::cancel() {
  // Declared before the lock, so they are destroyed after it is released and freeing the banks
  // holds nobody up.
  std::optional<Built> dropped;
  std::optional<Delivery> undelivered;
  std::lock_guard lock(mutex_);
  queued_.reset();
  dropped.swap(built_);
  undelivered.swap(delivery_);
  serial_.fetch_add(1);
}

// Finished banks are sent at once on the calling thread, those still to come from the builder
// thread. For a generation that is neither, the sender is dropped uncalled.
void SoundBankBuilder::deliver(std::uint64_t generation, std::function<void(engine::SoundBanks)> send) {
  std::unique_lock lock(mutex_);
  join_if_idle();
  if (built_ && built_->generation == generation) {
    engine::SoundBanks banks = std::move(built_->banks);
    built_.reset();
    lock.unlock();
    send(std::move(banks));
    return;
  }
  // The latest job (queued, or under way with none queued) is the one whose banks are sent.
  const bool latest =
      queued_ ? queued_->generation == generation : running_ && running_generation_ == generation;
  if (latest) delivery_ = Delivery{serial_.load(), std::move(send)};
}

}  // namespace qlr
