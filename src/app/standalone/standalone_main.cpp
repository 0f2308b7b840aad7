// The standalone program: log file, command line, audio back-end, editor window.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/synth/identity.hpp"
#include "app/synth/synth_hooks.hpp"
#include "core_standalone/alsa_midi.hpp"
#include "core_standalone/panic_log.hpp"
#include "core_standalone/standalone_cli.hpp"
#include "core_standalone/x11_session.hpp"
#include "files/prefs.hpp"
#include "framework/editor/editor.hpp"
#include "framework/log/log.hpp"
#include "framework/standalone/runner.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/shell/options_pages.hpp"
#include "platform/known_folders.hpp"

namespace {

namespace fs = std::filesystem;
namespace log = qlr::fw::log;
namespace sa = qlr::fw::standalone;

constexpr char LOG_TARGET[] = "quillora_v2::standalone";
constexpr char LOG_FILE_NAME[] = "quillora-standalone.log";
constexpr char LOG_FILE_STEM[] = "quillora-standalone";

enum class LogTake { Taken, InUse, InTheWay };

/// Takes the log file at `path` for this process, unless a running instance writes to it. The file is
/// held under a lock for the life of the process (the system lets go of it when the process ends,
/// however it ends) and emptied, so the log starts fresh. Something else at the path (a link, a
/// directory) is in the way.
LogTake take_log_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return LogTake::InTheWay;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LogTake::InTheWay;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return LogTake::InUse;
  }
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return LogTake::InTheWay;
  }
  return LogTake::Taken;  // the descriptor stays open: it is the lock
}

/// Points the logger at a fresh "quillora-standalone.log" in the maker's log folder, unless a
/// destination was given. A log variable that is set, even to nothing, is the user's choice. The log
/// of an instance still running is never taken: the next free of "quillora-standalone-2.log",
/// "-3.log", ... is.
void choose_log_file() {
  if (std::getenv(log::LOG_FILE_VARIABLE)) return;
  const auto base = qlr::platform::known_folder(qlr::platform::KnownFolder::LocalAppData);
  if (!base) return;
  const fs::path folder = *base / "Orvendel" / "Logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return;
  constexpr int MAX_INSTANCES = 64;
  for (int n = 1; n <= MAX_INSTANCES; ++n) {
    const fs::path file =
        folder / (n == 1 ? std::string(LOG_FILE_NAME) : LOG_FILE_STEM + ("-" + std::to_string(n)) + ".log");
    LogTake took = take_log_file(file);
    // Something other than a log file in its place (a link, say) goes, as at every start.
    if (took == LogTake::InTheWay && fs::remove(file, ec)) took = take_log_file(file);
    if (took != LogTake::Taken) continue;
    if (::setenv(log::LOG_FILE_VARIABLE, file.c_str(), 1) != 0)
      log::panic("cannot set the log file variable");
    return;
  }
}

/// Where the live MIDI input stands after start-up, for the log.
void log_live_midi(qlr::core::SynthPlugin& plugin) {
  const auto& input = plugin.live_midi_input();
  if (!input) return;
  std::lock_guard lock(input->mutex);
  log::info(LOG_TARGET, "live MIDI input: " + qlr::core::midi_status_text(input->input.midi_input_status()));
}

std::atomic<bool> g_stop{false};
void on_stop_signal(int) { g_stop.store(true); }

/// Shows the editor window until it is closed (or the program is asked to stop).
/// Runs the editor's window until it closes; `audio_notice` is what became of the audio device (see
/// RunningAudio::notice). [main-thread]
void run_editor(qlr::Editor& editor, const std::function<std::string()>& audio_notice) {
  // No host sits in between: the editor's parameter changes go straight to the parameters.
  qlr::framework::DirectParamGestures gestures;
  if (auto opened = editor.open(0, gestures); !opened) {
    std::fprintf(stderr, "Quillora V2: the editor window cannot be opened: %s\n", opened.error().c_str());
    log::error(LOG_TARGET, "the editor window cannot be opened: " + opened.error());
    return;
  }
  log::info(LOG_TARGET, "editor window open");
  // One tick per 1/60 s; events that come between ticks are taken at once in passes that draw nothing,
  // and the next tick draws what they did.
  using Clock = std::chrono::steady_clock;
  pollfd pfd{editor.window()->connection_fd(), POLLIN, 0};
  auto next_tick = Clock::now();
  bool open = true;
  std::string said;  // the audio notice as the editor last showed it
  // A server that goes away takes the window with it: the program then ends as if it were closed, so
  // that its shutdown (a recording finalised, the preferences written) still runs.
  const auto server_gone = [&] { return editor.window()->native().connection_lost(); };
  while (open && !g_stop.load() && !server_gone()) {
    const auto now = Clock::now();
    if (now >= next_tick) {
      open = editor.tick();
      // The editor's frames read the notice; one runs at once when it changes, also in a window that
      // had nothing to draw.
      if (std::string notice = audio_notice(); notice != said) {
        said = std::move(notice);
        editor.window()->run_pass();
      }
      // A tick that took longer than the period is not made up for by ticks in a burst.
      next_tick = std::max(next_tick + qlr::FrameTimer::kTick, Clock::now());
      continue;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - now);
    if (::poll(&pfd, 1, static_cast<int>(wait.count())) > 0) open = editor.take_input();
  }
  if (server_gone()) log::error(LOG_TARGET, "the X server went away; closing");
  editor.close();
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for the usage or the version: told on standard output, and nothing else starts.
  switch (qlr::core::info_request(std::vector<std::string>(argv, argv + argc))) {
    case qlr::core::InfoRequest::Usage:
      std::fputs(qlr::core::usage_text().c_str(), stdout);
      return 0;
    case qlr::core::InfoRequest::Version:
      std::printf("%s %s\n", qlr::app::NAME, qlr::app::VERSION);
      return 0;
    case qlr::core::InfoRequest::None:
      break;
  }
  if (::setenv("QLR2_STANDALONE", "1", 1) != 0) {
    std::fputs("Quillora V2: cannot set the environment\n", stderr);
    return 1;
  }
  choose_log_file();
  qlr::core::init_logging();
  log::install_terminate_handler();
  log::set_thread_name("main");

  // The display is opened once, for the screen metrics and to know it answers, and stays open until
  // the program ends (see X11Session). A command-line error is still reported first.
  auto session = qlr::core::X11Session::connect();
  auto dpi_scale = [&]() -> std::optional<float> {
    if (!session) return std::nullopt;
    const std::optional<qlr::core::ScreenMetrics> m = (*session)->screen_metrics();
    if (!m) {
      log::info(LOG_TARGET, "screen: the window manager did not tell its frame; no editor scale chosen");
      return std::nullopt;
    }
    const std::optional<float> scale = qlr::core::dpi_scale_for(*m);
    log::info(LOG_TARGET, "screen: work area " + std::to_string(m->work_width) + " x " +
                              std::to_string(m->work_height) + ", window frame " +
                              std::to_string(m->frame_width) + " x " + std::to_string(m->frame_height) +
                              "; editor scale " +
                              (scale ? qlr::core::dpi_scale_text(*scale) : std::string("none")));
    return scale;
  };

  const std::vector<std::string> args(argv, argv + argc);
  // The runner's own reading of one saved option tells whether it would take it.
  auto runner_refuses = [](const std::string& option,
                           const std::string& value) -> std::optional<std::string> {
    auto read = sa::parse_runner_options({"", option, value});
    if (read) return std::nullopt;
    return read.error();
  };
  auto runner_args =
      qlr::core::prepare_standalone_args(args, {qlr::files::load_prefs, dpi_scale, runner_refuses});
  if (!runner_args) {
    std::fprintf(stderr, "Quillora V2: %s\n", runner_args.error().c_str());
    return 2;
  }
  auto options = sa::parse_runner_options(*runner_args);
  if (!options) {
    std::fprintf(stderr, "Quillora V2: %s\n", options.error().c_str());
    return 2;
  }
  if (!session) {
    std::fputs(
        "Quillora V2: no X11 display: the program needs a graphical session (DISPLAY is not set "
        "or its display does not answer)\n",
        stderr);
    log::error(LOG_TARGET, "no X11 display: " + session.error());
    return 1;
  }
  log::info(LOG_TARGET, "X11 display " + (*session)->name());

  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);

  // The command line marked the process as the standalone; its plug-in object gets a live MIDI input.
  qlr::core::install_standalone_live_midi();
  qlr::app::SynthHooks plugin(qlr::params_default());
  // The editor is made with the plug-in object, before the audio device initialises it; its window
  // opens once the audio runs.
  // What the running back-end says of its device, once the audio runs.
  std::function<std::string()> audio_notice = [] { return std::string(); };
  qlr::GuiState state = qlr::gui_state_new();
  state.audio_notice = [&audio_notice] { return audio_notice(); };
  std::unique_ptr<qlr::Editor> editor =
      qlr::plugin_editor(plugin.plugin(), qlr::app::editor_panels(), std::move(state));
  editor->set_scale(options->dpi_scale.value_or(1.0));
  auto ran = sa::run_standalone(plugin, *options, [&](const sa::RunningAudio& running) {
    // The AUDIO & MIDI page lists the devices of the back-end that runs.
    const sa::BackendChoice backend = running.backend == "JACK"   ? sa::BackendChoice::Jack
                                      : running.backend == "ALSA" ? sa::BackendChoice::Alsa
                                                                  : sa::BackendChoice::Silent;
    qlr::set_audio_device_lister([backend] {
      if (backend == sa::BackendChoice::Silent) return qlr::AudioDeviceNames{};
      return qlr::AudioDeviceNames{sa::list_output_devices(backend), sa::list_input_devices(backend)};
    });
    log_live_midi(plugin.plugin());
    audio_notice = running.notice;
    run_editor(*editor, running.notice);
    audio_notice = [] { return std::string(); };  // the back-end goes once this returns
  });
  if (!ran) {
    std::fprintf(stderr, "Quillora V2: %s\n", ran.error().c_str());
    log::error(LOG_TARGET, ran.error());
    return 1;
  }
  log::info(LOG_TARGET, "closed");
  return 0;
}
