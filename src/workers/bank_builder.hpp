#pragma once
// Builds the wavetable banks of a sound the editor made itself (an undo step, a forge roll, a reset)
// on a thread of its own, so that the editor's frame never builds one: the frame hands over the tables
// that changed and, in a later frame, takes the finished banks and sends them with the sound.
//
// One job at a time: a newer job replaces one that has not finished (the older one stops after the
// table it is building, and its banks are never handed out). The thread ends when it has no job; the
// builder's end waits for the table being built, so no thread outlives the builder's owner.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/engine_message.hpp"
#include "state/quillora_state.hpp"

namespace qlr {

/// The custom and LFO wavetables of a sound; an empty entry is a slot without a table.
struct BankTables {
  std::array<std::optional<SampleList>, CUSTOM_WAVE_COUNT> osc;
  std::array<std::optional<SampleList>, LFO_WAVE_COUNT> lfo;

  bool empty() const noexcept;
};

class SoundBankBuilder {
 public:
  SoundBankBuilder() = default;
  SoundBankBuilder(const SoundBankBuilder&) = delete;
  SoundBankBuilder& operator=(const SoundBankBuilder&) = delete;
  ~SoundBankBuilder();

  /// Builds a bank for every table of `tables` that holds whole 2048-sample frames, into `banks` (the
  /// banks it already holds stay), for the sound of generation `generation`. Replaces the job before
  /// it and its unread banks. When no thread can be started, builds them here. [main-thread]
  void start(std::uint64_t generation, BankTables tables, engine::SoundBanks banks);
  /// The banks of `generation` once they are built; nothing while they are being built or when the
  /// last job was for another generation. [main-thread]
  std::optional<engine::SoundBanks> take(std::uint64_t generation);
  /// take, after waiting for the job to end. [main-thread]
  std::optional<engine::SoundBanks> wait(std::uint64_t generation);
  /// Hands the banks of `generation` to `send` once they are built, without waiting for them: here
  /// when they are built already, else on the builder's thread as soon as they are. A later start or
  /// cancel drops the delivery with the job; nothing is sent for a job of another generation. [main-thread]
  void deliver(std::uint64_t generation, std::function<void(engine::SoundBanks)> send);
  /// Drops the job (an unfinished one stops after its current table) and its unread banks. [main-thread]
  void cancel();

 private:
  struct Job {
    std::uint64_t serial = 0;
    std::uint64_t generation = 0;
    BankTables tables;
    engine::SoundBanks banks;
  };
  struct Delivery {
    std::uint64_t serial = 0;  ///< the job it belongs to
    std::function<void(engine::SoundBanks)> send;
  };
  struct Built {
    std::uint64_t generation = 0;
    engine::SoundBanks banks;
  };

  void run();
  /// False when a newer job or a cancel made the job stale before it was done.
  bool build(Job& job) const;
  void join_if_idle();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<Job> queued_;   // guarded by mutex_
  std::optional<Built> built_;  // guarded by mutex_
  std::optional<Delivery> delivery_;  // guarded by mutex_: the job's banks go there, not to take
  bool running_ = false;        // guarded by mutex_: the thread has a job or is about to look for one
  std::uint64_t running_generation_ = 0;  // guarded by mutex_: the generation of the job last taken
  std::atomic<std::uint64_t> serial_{0};  // raised by every start and cancel; a job of an older one stops
  std::thread thread_;
};

}  // namespace qlr
