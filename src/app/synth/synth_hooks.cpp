#include "app/synth/synth_hooks.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/sound_sync.hpp"
#include "common/denormals.hpp"
#include "core/engine_messages.hpp"
#include "core/osc_mirror.hpp"
#include "engine/engine_message.hpp"
#include "engine/fft.hpp"
#include "engine/wavetable.hpp"
#include "files/prefs.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "state/quillora_state.hpp"
#include "state/record_decls.hpp"
#include "state/records_json.hpp"
#include "updates/update_check.hpp"

namespace qlr::app {

/// A restored or activation's sound on its way to the engine.
struct PreparedSound final : fw::PreparedState {
  /// The restore's number, from plugin_begin_restore.
  std::uint64_t number = 0;
  std::shared_ptr<SoundJob> job;
  /// Made at the install from the job's sound and banks.
  engine::EngineMessage message;

  bool ready() const noexcept override { return job->done.load(std::memory_order_acquire); }
  void wait_ready() const noexcept override { job->done.wait(false, std::memory_order_acquire); }
};

namespace {

/// A saved sound text up to this size is read on the restoring thread (about a millisecond); a larger
/// one (custom wavetables) on the reading thread.
constexpr std::size_t INLINE_SOUND_TEXT = 256 * 1024;
/// A larger one is checked with the rest of the state, but left escaped where it lies in the bytes given.
constexpr framework::LongField SOUND_FIELD{PLUGIN_STATE_KEY, INLINE_SOUND_TEXT};
/// Banks of up to this many frames in all are built on the thread that asks for them.
constexpr std::size_t INLINE_BANK_FRAMES = 8;
/// How long the reading thread waits for another restore once it has read every one queued.
constexpr std::chrono::seconds READER_KEPT{2};

std::size_t bank_frames(const QuilloraState& sound) {
  std::size_t frames = 0;
  const auto count = [&frames](const auto& tables) {
    for (const auto& t : tables)
      if (engine::holds_bank_samples(t)) frames += t->size() / engine::CYCLE_LEN;
  };
  count(sound.custom_wavetables);
  count(sound.lfo_wavetables);
  return frames;
}

/// Builds the banks of the job's sound; false when there is no memory for them.
bool build_banks(SoundJob& job) noexcept {
  try {
    job.banks = engine::build_sound_banks(*job.state);
    return true;
  } catch (...) {
    job.banks = engine::SoundBanks{};
    return false;
  }
}

/// The sound of a restored saved text, or nothing when it does not read (a record holding a number
/// that is not finite is refused like one that does not read). Running out of memory throws.
std::optional<QuilloraState> read_restored_sound(const std::string& text) {
  Result<QuilloraState> r = read_engine_state_text(text);
  if (!r || first_non_finite_field(r.value())) return std::nullopt;
  return std::move(r).value();
}

core::PluginParams plugin_params(const std::shared_ptr<SynthParams>& set) {
  core::PluginParams p;
  p.set = set;
  p.editor_state = set->editor_state;
  // The plug-in object keeps the set alive for as long as it may call this. The engine plays what
  // the host's parameters show.
  p.copy_engine_state = [raw = set.get()] {
    QuilloraState state = quillora_state_clone(*raw->engine_state.read());
    write_host_osc_values(*raw, state.quick);
    return state;
  };
  return p;
}

/// Brings the persisted sound's QUICK set in line with the oscillator groups' host values.
void sync_persisted_sound(SynthParams& params) {
  write_host_osc_values(params, params.engine_state.write()->quick);
}

}  // namespace

/// The fields the editor edits (the wavetables, their names and paths are the loaders'), as a restore
/// found them.
struct EditedFields {
  OscSet quick;
  CustomKeys custom_keys;
  std::array<KeyTable, OSC_COUNT> tuning;
  std::array<std::optional<std::string>, OSC_COUNT> tuning_label;
  double base_freq = 0.0;
  std::uint8_t base_note = 0;
  ModMatrix mod_matrix;
  std::array<std::uint8_t, LFO_WAVE_COUNT> lfo_mode{};
  /// The newest restored sound in place then: once another one has gone in, the differences are
  /// that sound's, not edits.
  std::uint64_t newest_read = 0;
};

namespace {

EditedFields edited_fields(const QuilloraState& s, std::uint64_t newest_read) {
  return {s.quick,     s.custom_keys, s.tuning,   s.tuning_label, s.base_freq,
          s.base_note, s.mod_matrix,  s.lfo_mode, newest_read};
}

template <typename T>
void carry(T& into, const T& base, const T& now) {
  if (!(now == base)) into = now;
}

/// Carries what the editor changed in `now` since `base` into `into`: the oscillator settings one
/// value at a time, the other edited fields whole.
void carry_edits(QuilloraState& into, const EditedFields& base, const QuilloraState& now) {
  for (std::size_t i = 0; i < OSC_COUNT; ++i) {
    std::apply(
        [&](const auto&... f) {
          (carry(into.quick[i].*f.member, base.quick[i].*f.member, now.quick[i].*f.member), ...);
        },
        json::record_decl<OscConfig>().fields);
  }
  carry(into.custom_keys, base.custom_keys, now.custom_keys);
  carry(into.tuning, base.tuning, now.tuning);
  carry(into.tuning_label, base.tuning_label, now.tuning_label);
  carry(into.base_freq, base.base_freq, now.base_freq);
  carry(into.base_note, base.base_note, now.base_note);
  carry(into.mod_matrix, base.mod_matrix, now.mod_matrix);
  carry(into.lfo_mode, base.lfo_mode, now.lfo_mode);
}

}  // namespace

/// What a save writes besides the sound, as far as a restore changes it.
struct BesidesSound {
  std::vector<float> values;  ///< every host parameter, in table order
  VisualSettings look;
  framework::WindowSize editor_size;
  bool operator==(const BesidesSound&) const = default;
};

/// What a save writes while a large restored sound is still being read: the state text its restore was
/// given while nothing else has changed since (`rest`, as it was right after the restore), else the
/// sound's saved text with the rest as it is now.
struct ReadingSave {
  std::shared_ptr<const SavedSoundText> sound;
  BesidesSound rest;
};

std::shared_ptr<const ReadingSave> SoundJob::reading_save() const {
  std::lock_guard lock(reading_save_mutex_);
  return reading_save_;
}

void SoundJob::set_reading_save(std::shared_ptr<const ReadingSave> save) {
  std::lock_guard lock(reading_save_mutex_);
  reading_save_ = std::move(save);
}

std::shared_ptr<const ReadingSave> SoundJob::take_reading_save() {
  std::lock_guard lock(reading_save_mutex_);
  return std::move(reading_save_);
}

namespace {

BesidesSound besides_sound(SynthParams& params, const std::vector<framework::ParamIdEntry>& table) {
  BesidesSound r;
  r.values.reserve(table.size());
  for (const framework::ParamIdEntry& e : table) r.values.push_back(e.param->unmodulated_normalized());
  r.look = *params.visual_settings.read();
  if (params.editor_state) r.editor_size = params.editor_state->size();
  return r;
}

}  // namespace

/// What a restore changes before it can fail, kept to be put back when it does. Of the sound, that is
/// only the QUICK set the restored host values go into: the restored sound itself goes in once nothing
/// can fail any more, so a restore over a large sound copies none of it.
struct RestoreRollback {
  BesidesSound rest;
  OscSet quick;
};

namespace {

RestoreRollback capture_rollback(SynthParams& params, const std::vector<framework::ParamIdEntry>& table) {
  return {besides_sound(params, table), params.engine_state.read()->quick};
}

}  // namespace

/// What the restore jobs share with the hooks, kept alive by the reading thread, which a destroyed
/// plug-in object leaves to end on its own.
struct RestoreLine : std::enable_shared_from_this<RestoreLine> {
  std::shared_ptr<SynthParams> params;
  std::shared_ptr<core::EngineMessageSender> sender;
  core::PluginParamBindings bindings;
  // Guarded by the write lock of the persisted sound: the generation the plug-in's own restores raised
  // last (another one means the editor has put a sound of its own in place since), and the newest
  // generation whose restored sound went into the parameter set or was overtaken by the editor's.
  std::uint64_t restore_raised = 0;
  std::uint64_t newest_read = 0;

  /// Raises the state generation for a sound the plug-in sends itself; the caller holds the write lock
  /// of the persisted sound and the sound hand-over. [main-thread or the reading thread]
  std::uint64_t raise_generation();
  /// Reads a restored sound into the parameter set (one that does not read, or one left behind by a
  /// newer restore that has read, leaves the sound as it was) and takes the engine's copy.
  /// [main-thread or the reading thread]
  void read_sound(SoundJob& job, bool wanted) noexcept;
  /// The whole job: the read, then the banks. [main-thread or the reading thread]
  void run(SoundJob& job, bool wanted = true) noexcept;
  /// Fails a restore whose banks cannot be built, as one that runs out of memory before its first
  /// change does: the sound there was stays, the engine's and the parameter set's (unless another has
  /// been put in place since). [main-thread or the reading thread]
  void refuse_sound(SoundJob& job) noexcept;

  /// Queues a job for the reading thread, starting the thread when it is not running; false when there
  /// is no thread or no memory to be had (the job is then not queued). [main-thread]
  bool queue(const std::shared_ptr<SoundJob>& job);
  /// Takes `job` out of the queue: true when it was waiting there, and the caller runs it. [thread-safe]
  bool claim(const SoundJob& job);
  /// The reading thread: the newest job first; the restored sounds queued before it are then needless
  /// and go unread. Ends when nothing more has come a while after the queue is empty, or at once when
  /// the plug-in object is destroyed. [the reading thread]
  void work() noexcept;
  /// Lets the reading thread end once it has read what is queued. [main-thread]
  void close();

  std::mutex queue_mutex;
  std::vector<std::shared_ptr<SoundJob>> queued;  ///< oldest first; guarded by queue_mutex
  bool working = false;                           ///< guarded by queue_mutex
  bool closing = false;                           ///< guarded by queue_mutex
  std::condition_variable wake;
};

namespace {

/// The reading threads of every instance, process-wide. They are joined, not detached: the library joins
/// those still running when it is unloaded, so that no thread a destroyed plug-in object left behind runs
/// on in code that is gone, not even in the last steps of its thread function after it has ended its work.
class ReadingThreads {
 public:
  static ReadingThreads& get() {
    static ReadingThreads threads;
    return threads;
  }
  ~ReadingThreads() { join_all(); }

  /// Joins every reading thread, those still reading included. [thread-safe]
  void join_all() {
    std::list<Reader> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(readers_);
    }
    for (Reader& r : all) r.thread.join();
  }

  /// Runs `line`'s reading thread, joining the threads that have ended on the way; false when there is
  /// no thread or no memory to be had. [thread-safe]
  bool start(std::shared_ptr<RestoreLine> line) {
    std::list<Reader> ended;
    bool started = false;
    {
      std::lock_guard lock(mutex_);
      for (auto r = readers_.begin(); r != readers_.end();) {
        const auto next = std::next(r);
        if (r->ended) ended.splice(ended.end(), readers_, r);
        r = next;
      }
      started = launch(std::move(line));
    }
    for (Reader& r : ended) r.thread.join();
    return started;
  }

 private:
  struct Reader {
    std::thread thread;
    bool ended = false;  ///< guarded by mutex_
  };

  /// Starts the thread; the caller holds mutex_.
  bool launch(std::shared_ptr<RestoreLine> line) {
    // The place for the thread is made before the thread: once it runs, nothing may fail.
    std::list<Reader>::iterator reader;
    try {
      reader = readers_.emplace(readers_.end());
    } catch (...) {
      return false;
    }
    try {
      reader->thread = std::thread([this, reader, line = std::move(line)]() mutable {
        line->work();
        // What the thread shares is let go before the library may be unloaded.
        line.reset();
        // The restores it read freed blocks of megabytes, most of them while later ones were still
        // held: the pages the allocator keeps of them go back to the system.
        malloc_trim(0);
        std::lock_guard ending(mutex_);
        reader->ended = true;
      });
    } catch (...) {
      readers_.erase(reader);
      return false;
    }
    return true;
  }

  std::mutex mutex_;
  std::list<Reader> readers_;
};

}  // namespace

void finish_restore_reads() { ReadingThreads::get().join_all(); }

SynthHooks::SynthHooks(std::shared_ptr<SynthParams> params)
    : ParamSetHooks(*params, VERSION), params_(params) {
  // The banks' transform is planned here, with the plug-in object, not in the first bank build.
  const engine::RealFftPlan bank_transform(engine::CYCLE_LEN);
  core::PluginParams plugin_set = plugin_params(params_);
  // An activation's sound goes in as a restored one does. A restored sound the engine has not had yet
  // is the activation's sound: while it is being read (the sound copied here is then the one it
  // replaces), and once read, unless the editor has changed the sound since; the copy then goes in,
  // with banks of its own.
  plugin_set.take_sound_for_banks = [this](std::unique_ptr<QuilloraState> sound, std::uint64_t restore) {
    activation_sound_ = std::make_unique<PreparedSound>();
    activation_sound_->number = restore;
    if (restored_ && !restored_->installed.load(std::memory_order_acquire)) {
      const bool reading = !restored_->read.load(std::memory_order_acquire);
      if (reading || (restored_->state && *restored_->state == *sound)) {
        activation_sound_->job = restored_;
        return;
      }
    }
    activation_sound_->job = std::make_shared<SoundJob>();
    activation_sound_->job->state = std::move(sound);
  };
  auto plugin = core::SynthPlugin::create(std::move(plugin_set));
  if (!plugin) throw std::runtime_error(plugin.error());
  plugin_ = std::move(plugin).value();
  plugin_->set_overload_action(engine::shed_release_tails);
  // The first activation sends the sound the set starts with.
  line_ = std::make_shared<RestoreLine>();
  line_->params = params_;
  line_->sender = plugin_->message_sender();
  line_->bindings = plugin_->bindings();
  line_->restore_raised = params_->state_generation.load();
  plugin_->message_sender()->mark_sound_sent(line_->restore_raised);
}

uint32_t SynthHooks::activate(double sample_rate, uint32_t, uint32_t, bool offline) {
  const float rate = static_cast<float>(sample_rate);
  params_->reset_smoothers(rate);
  core::InitContext context;
  // Read before the sound is copied: a worker's newer sound is still the editor's to send.
  const std::uint64_t generation = params_->state_generation.load();
  activation_sound_.reset();
  plugin_->plugin_initialize(core::AudioLayout{false}, core::BufferConfig{rate, !offline}, context);
  // A restored sound the activation takes over is marked as the plug-in's by its restore, and again
  // when it is read, maybe on the reading thread meanwhile: an older mark must not replace that.
  const bool restored_sound = activation_sound_ && activation_sound_->job == restored_;
  if (!restored_sound) plugin_->message_sender()->mark_sound_sent(generation);
  if (activation_sound_ && !restored_sound) {
    SoundJob& job = *activation_sound_->job;
    job.osc_values = plugin_->plugin_osc_snapshots();
    job.read.store(true, std::memory_order_release);
    start_sound_job(activation_sound_->job);
  }
  return context.latency_samples;
}

std::unique_ptr<fw::PreparedState> SynthHooks::take_activation_state() {
  return std::move(activation_sound_);
}

void SynthHooks::reset() noexcept {
  ScopedFlushToZero ftz;
  plugin_->plugin_reset();
}

void SynthHooks::process(const fw::SubBlock& block) noexcept {
  float* const channels[2] = {block.outputs[0], block.outputs[1]};
  core::ProcessBuffer buffer{std::span<float* const>(channels, 2), block.frames};
  core::ProcessContext context{block.events, block.transport, block.ends_block, block.block_frames};
  plugin_->plugin_process(buffer, context);
}

namespace {

/// The parameter set as it saves while a restored sound is still being read: with the text that sound
/// was restored from.
class SavedWhileReading final : public framework::ParamSet {
 public:
  SavedWhileReading(framework::ParamSet& set, const std::string& sound) : set_(set), sound_(sound) {}
  std::vector<framework::ParamIdEntry> parameter_id_table() override { return set_.parameter_id_table(); }
  framework::PersistedFieldMap save_persisted_fields() override {
    framework::PersistedFieldMap fields = set_.save_persisted_fields();
    fields[std::string(PLUGIN_STATE_KEY)] = sound_;
    return fields;
  }
  void load_persisted_fields(const framework::PersistedFieldMap& fields) override {
    set_.load_persisted_fields(fields);
  }

 private:
  framework::ParamSet& set_;
  const std::string& sound_;
};

}  // namespace

bool SynthHooks::save_state(framework::ByteSink& sink) {
  if (const std::shared_ptr<const ReadingSave> reading = restored_ ? restored_->reading_save() : nullptr) {
    // Nothing changed since the restore: the host gets back the bytes it gave.
    if (reading->rest == besides_sound(*params_, param_table()))
      return framework::write_saved_state_text(reading->sound->given.view(), sink).ok();
    const std::string sound = reading->sound->text();
    SavedWhileReading with_sound(*params_, sound);
    return framework::write_saved_state(with_sound, VERSION, sink).ok();
  }
  sync_persisted_sound(*params_);
  return ParamSetHooks::save_state(sink);
}

std::shared_ptr<SoundJob> SynthHooks::apply_restored(framework::ReadSavedState& read,
                                                     framework::StateText& given) {
  auto job = std::make_shared<SoundJob>();
  // A small sound is read before anything changes (a restore that runs out of memory here fails
  // whole); a large one, left escaped in the bytes given, is taken for a sound until its thread has
  // unescaped and read it.
  bool brings_sound = true;
  if (read.long_field) {
    job->text = std::make_shared<const SavedSoundText>(SavedSoundText{std::move(given), *read.long_field});
  } else {
    auto field = read.fields.extract(std::string(PLUGIN_STATE_KEY));
    job->parsed = read_restored_sound(field ? field.mapped() : std::string());
    brings_sound = job->parsed.has_value();
    job->text = std::make_shared<const SavedSoundText>();
  }
  framework::apply_read_saved_state(*params_, read);
  if (!job->text->empty()) {
    job->set_reading_save(
        std::make_shared<const ReadingSave>(ReadingSave{job->text, besides_sound(*params_, param_table())}));
  }
  auto persisted = params_->engine_state.write();
  write_host_osc_values(*params_, persisted->quick);
  const bool reading = restored_ && !restored_->read.load(std::memory_order_acquire);
  // A state without a sound, or one whose sound does not read, keeps the one there is: the sound an
  // earlier restore is still reading, when there is one.
  if (!brings_sound && reading) return restored_;
  // The plug-in sends this sound to the engine itself (now, or at the next activation): the editor
  // takes it into its patch and sends nothing, and a sound a closed editor left to its bank builder
  // is not sent after it.
  std::lock_guard handover(params_->sound_handover);
  job->generation = line_->raise_generation();
  if (reading) job->overtaken = restored_;
  if (!job->parsed)
    job->edit_base = std::make_shared<const EditedFields>(edited_fields(*persisted, line_->newest_read));
  return job;
}

std::uint64_t RestoreLine::raise_generation() {
  for (;;) {
    const std::optional<std::uint64_t> raised = sender->raise_sent_generation(params->state_generation);
    if (!raised) continue;  // the editor raised it meanwhile: raised again past its own
    // A sound the editor put in place since the last restore (a preset, an import) is newer than every
    // restored sound still being read.
    if (*raised - 1 != restore_raised) newest_read = *raised - 1;
    restore_raised = *raised;
    return *raised;
  }
}

void RestoreLine::read_sound(SoundJob& job, bool wanted) noexcept {
  std::optional<QuilloraState> sound = std::exchange(job.parsed, std::nullopt);
  if (!wanted) sound.reset();
  try {
    if (wanted && !sound && !job.text->empty()) sound = read_restored_sound(job.text->text());
  } catch (...) {
    sound.reset();  // out of memory: the sound stays as it was
  }
  // A sound that does not read leaves the one there is, which a restore it overtook may still be
  // reading, or may still be waiting to be read: it is read here, first (its banks are built after
  // this job's).
  bool claimed = false;
  if (wanted && !sound && job.overtaken && !job.overtaken->read.load(std::memory_order_acquire)) {
    claimed = claim(*job.overtaken);
    if (claimed) {
      read_sound(*job.overtaken, true);
    } else {
      job.overtaken->read.wait(false, std::memory_order_acquire);
    }
  }
  if (!claimed) job.overtaken.reset();
  // From now on a save writes the sound there is: what the restore brought for a save to write is taken
  // away under the lock the sound is put in place under, so that a save sees both change at once.
  std::shared_ptr<const ReadingSave> brought;
  try {
    auto locked = params->engine_state.write();
    std::lock_guard handover(params->sound_handover);
    brought = job.take_reading_save();
    // Neither a sound the editor put in place since the restore (a preset, an undo step) nor a later
    // restore's sound that has been read already is replaced by this one. The generation is checked
    // and raised under the lock every writer of the sound holds, so no change comes between.
    if (sound && params->state_generation.load() == restore_raised && job.generation > newest_read) {
      // What the editor changed while this sound was read (its edits wrote the persisted sound) is
      // changed in it too.
      if (job.edit_base && job.edit_base->newest_read == newest_read)
        carry_edits(*sound, *job.edit_base, *locked);
      job.replaced.emplace(std::exchange(*locked, std::move(*sound)));
      newest_read = job.generation;
      // The editor takes the sound in now, as the plug-in's own (the restore's values it took already);
      // this may be the reading thread, beside the editor's.
      raise_generation();
    }
    // The oscillator groups' restored host values win over the sound's QUICK set.
    write_host_osc_values(*params, locked->quick);
    job.state = std::make_unique<QuilloraState>(quillora_state_clone(*locked));
  } catch (...) {
    job.state.reset();
  }
  // Read after the sound is made: a value set after this reaches the engine as a change record once
  // the sound is in place.
  job.osc_values = core::read_osc_groups(bindings);
  // Megabytes of text let go outside the locks (and taken here when they could not be had).
  brought.reset();
  job.take_reading_save();
  if (!job.text->empty()) job.text.reset();
  job.read.store(true, std::memory_order_release);
  job.read.notify_all();
}

bool SynthHooks::load_state(framework::ByteSource& source) {
  // A restored sound still being read is overtaken by one this restore brings, once this one has read
  // (it then leaves the persisted sound alone); a restore that brings none keeps it coming.
  Result<framework::StateText> given = framework::read_saved_state_text(source);
  if (!given) return false;
  Result<framework::ReadSavedState> read =
      framework::parse_saved_state_text(given.value().view(), SOUND_FIELD);
  if (!read) return false;
  const std::vector<framework::ParamIdEntry>& table = param_table();
  RestoreRollback rollback = capture_rollback(*params_, table);
  const std::shared_ptr<SoundJob> before = restored_;
  try {
    if (std::shared_ptr<SoundJob> job = apply_restored(read.value(), given.value()); job != before)
      start_sound_job(job);
  } catch (...) {
    restored_ = before;
    roll_back(table, std::move(rollback));
    throw;
  }
  return true;
}

void SynthHooks::roll_back(const std::vector<framework::ParamIdEntry>& table, RestoreRollback rollback) {
  // The plug-in as it was: the values, the sound, the look and the size put back.
  for (std::size_t i = 0; i < table.size() && i < rollback.rest.values.size(); ++i)
    table[i].param->set_normalized(rollback.rest.values[i]);
  *params_->visual_settings.write() = rollback.rest.look;
  if (params_->editor_state) params_->editor_state->set_size(rollback.rest.editor_size);
  // The editor takes the sound back into its patch; the engine never had the restored one.
  auto persisted = params_->engine_state.write();
  persisted->quick = rollback.quick;
  std::lock_guard handover(params_->sound_handover);
  line_->raise_generation();
}

void SynthHooks::restore_staged() {}

void SynthHooks::start_sound_job(std::shared_ptr<SoundJob> job) {
  if (job->text) {
    // A save no longer writes what an overtaken restore brought: a storm of restores keeps a copy of
    // no state it was given but the newest (the sounds it overtook stay, to be read should the newer
    // ones not read).
    if (restored_) restored_->take_reading_save();
    restored_ = job;
    if (job->text->empty()) line_->read_sound(*job, true);
  }
  const bool unread = job->text && !job->read.load(std::memory_order_acquire);
  if (!unread && (!job->state || bank_frames(*job->state) <= INLINE_BANK_FRAMES)) {
    line_->run(*job);
    return;
  }
  // No thread or no memory to be had: done here.
  if (!line_->queue(job)) line_->run(*job);
}

bool RestoreLine::queue(const std::shared_ptr<SoundJob>& job) {
  std::unique_lock lock(queue_mutex);
  // The place in the queue is made before the thread: once it runs, nothing may fail.
  try {
    queued.push_back(job);
  } catch (...) {
    return false;
  }
  if (working) {
    wake.notify_one();
    return true;
  }
  // No thread or no memory to be had: the caller runs the job.
  if (!ReadingThreads::get().start(shared_from_this())) {
    queued.pop_back();
    return false;
  }
  working = true;
  return true;
}

bool RestoreLine::claim(const SoundJob& job) {
  std::lock_guard lock(queue_mutex);
  const auto at = std::find_if(queued.begin(), queued.end(), [&](const auto& j) { return j.get() == &job; });
  if (at == queued.end()) return false;
  queued.erase(at);
  return true;
}

void RestoreLine::work() noexcept {
  std::unique_lock lock(queue_mutex);
  for (;;) {
    if (queued.empty()) {
      if (closing) break;
      // Kept a while for the next restore: a host stepping through presets runs one thread for them.
      if (!wake.wait_for(lock, READER_KEPT, [this] { return closing || !queued.empty(); })) break;
      continue;
    }
    std::shared_ptr<SoundJob> job = std::move(queued.back());
    queued.pop_back();
    lock.unlock();
    run(*job);
    const std::uint64_t generation = job->generation;
    job.reset();
    lock.lock();
    // The restores queued before it are behind its sound now: its own read, or, when it brought none,
    // the read of the sounds it overtook, which it did first. A left-behind job is finished with the
    // sound there is only when something still waits for it (an activation's or a restore's sound on
    // its way to the engine), and dropped otherwise; the newest goes first, letting go of the one it
    // overtook.
    for (;;) {
      const auto behind = std::find_if(queued.rbegin(), queued.rend(),
                                       [&](const auto& j) { return j->text && j->generation < generation; });
      if (behind == queued.rend()) break;
      std::shared_ptr<SoundJob> left = std::move(*behind);
      queued.erase(std::next(behind).base());
      lock.unlock();
      if (left.use_count() > 1) run(*left, false);
      left.reset();
      lock.lock();
    }
  }
  working = false;
}

void RestoreLine::run(SoundJob& job, bool wanted) noexcept {
  // Sounds and banks the engine replaced earlier come back to be freed here: tens of megabytes for
  // large sounds, off the host's main thread when the job runs on the reading thread.
  sender->free_returned();
  if (job.text && !job.read.load(std::memory_order_acquire)) read_sound(job, wanted);
  if (!job.state) {
    // Out of memory before the sound was made: it goes in as the default, which needs no banks.
    try {
      job.state = std::make_unique<QuilloraState>(quillora_state_default());
    } catch (...) {
    }
  }
  // Out of memory for an activation's sound: it goes in without banks; its slots keep the banks the
  // engine has.
  if (job.state && !build_banks(job) && job.generation != 0) refuse_sound(job);
  job.replaced.reset();
  job.done.store(true, std::memory_order_release);
  job.done.notify_all();
  // The sound it overtook and read first is completed after it.
  if (const std::shared_ptr<SoundJob> overtaken = std::move(job.overtaken)) run(*overtaken);
}

void RestoreLine::refuse_sound(SoundJob& job) noexcept {
  // Nothing goes to the engine: it keeps the sound it plays.
  job.state.reset();
  if (!job.replaced) return;
  auto locked = params->engine_state.write();
  std::lock_guard handover(params->sound_handover);
  // A sound put in place since (the editor's, or a later restore's) stays.
  if (params->state_generation.load() != restore_raised || newest_read != job.generation) return;
  *locked = std::move(*job.replaced);
  write_host_osc_values(*params, locked->quick);
  // The editor takes the sound back into its patch.
  raise_generation();
}

void RestoreLine::close() {
  {
    std::lock_guard lock(queue_mutex);
    closing = true;
  }
  wake.notify_one();
}

// A read still running ends on the reading thread, with what it shares (the library joins the thread
// when it is unloaded).
SynthHooks::~SynthHooks() { line_->close(); }

bool SynthHooks::load_state_while_active(framework::ByteSource& source,
                                         std::unique_ptr<fw::PreparedState>& prepared) {
  prepared.reset();
  // As in load_state, a restored sound still being read is overtaken, not waited for.
  // Everything is read and checked before a value changes; from the first value written the blocks
  // keep the outgoing sound's values until the restored sound replaces it.
  Result<framework::StateText> given = framework::read_saved_state_text(source);
  if (!given) return false;
  Result<framework::ReadSavedState> read =
      framework::parse_saved_state_text(given.value().view(), SOUND_FIELD);
  if (!read) return false;
  const std::vector<framework::ParamIdEntry>& table = param_table();
  RestoreRollback rollback = capture_rollback(*params_, table);
  auto sound = std::make_unique<PreparedSound>();
  sound->number = plugin_->plugin_begin_restore();
  const std::shared_ptr<SoundJob> before = restored_;
  try {
    sound->job = apply_restored(read.value(), given.value());
    // What an initialisation reads from disk is read here, off the audio thread.
    const files::Prefs prefs = files::load_prefs();
    updates::update_check_at_start(prefs);
    plugin_->engine_shared()->bend_semitones.store(static_cast<float>(prefs.bend_range),
                                                   std::memory_order_relaxed);
    restore_staged();
    if (sound->job != before) start_sound_job(sound->job);
  } catch (...) {
    restored_ = before;
    roll_back(table, std::move(rollback));
    // The blocks read the host's parameters again.
    plugin_->plugin_abandon_restore(sound->number);
    throw;
  }
  prepared = std::move(sound);
  return true;
}

void SynthHooks::install_state(fw::PreparedState& prepared) noexcept {
  // Messages sent before the restore (an activation's sound, the editor's edits) come first, as in the
  // drain the block would run; then the engine takes the sound out of the message, and what it
  // replaces goes back through its return queue to be freed off the audio thread.
  core::drain_engine_messages(plugin_->engine());
  auto& sound = static_cast<PreparedSound&>(prepared);
  SoundJob& job = *sound.job;
  sound.message = engine::msg::ReloadFullState{std::move(job.state), std::move(job.banks)};
  job.installed.store(true, std::memory_order_release);
  engine::apply_engine_message(plugin_->engine(), sound.message);
  plugin_->plugin_set_osc_baseline(job.osc_values);
  plugin_->plugin_restore_installed(sound.number);
  // The output path keeps running: the limiter's look-ahead holds the last frames of the sound that is
  // fading out, and clearing it here would put a gap of its length into the output.
}

ShellPanels editor_panels() {
  CodexPages pages;
  pages[4] = tabulae_tab;
  ShellPanels panels = chrome_shell_panels(std::move(pages));
  panels.tuning_room = tuning_room_body;
  return panels;
}

std::unique_ptr<Editor> SynthHooks::make_editor() { return plugin_editor(*plugin_, editor_panels()); }

}  // namespace qlr::app
