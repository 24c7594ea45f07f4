// Entry: builds Shared, the shell and the setup step, then hands the main thread to the event loop.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands/launch.hpp"
#include "app/dispatcher.hpp"
#include "app/keyboard_return.hpp"
#include "app/ports.hpp"
#include "app/setup.hpp"
#include "app/shared.hpp"
#include "app/tray_menu.hpp"
#include "app/watchers.hpp"
#include "brightness/gamma.hpp"
#include "common/file_size_signal.hpp"
#include "common/sqlite_files.hpp"
#include "common/thread_pool.hpp"
#include "shell/shelf_ports_gtk.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray_setup_host.hpp"
#include "wiring/linux_ports.hpp"

namespace quorvel {
namespace {

constexpr const char* kAppIdentifier = "com.quorvel.app";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Every start-up failure ends here: one line on the standard error, status 101.
[[noreturn]] void stop_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// What the shell is built from.
struct AppContext {
  ShellOptions shell;
};

AppContext build_app_context() { return AppContext{ShellOptions{}}; }

// The context is built on a thread with a deep stack of its own, and main waits for it.
AppContext build_app_context_on_own_thread() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          j->context = build_app_context();
        } catch (...) {
          j->context.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) stop_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!job.context) stop_startup("the generated application context failed during its creation");
  return std::move(*job.context);
}

HandOver this_launch(int argc, char** argv) {
  HandOver self;
  std::error_code ec;
  self.working_directory = std::filesystem::current_path(ec).string();
  for (int i = 0; i < argc; ++i) self.arguments.emplace_back(argv[i]);
  return self;
}

int run(int argc, char** argv) {
  // A full disk by quota or file-size limit fails the write that meets it, not the program.
  survive_file_size_limit();
  // Before any thread may open a database: a FIFO or device beside one must never hang it.
  keep_sqlite_to_ordinary_files();
  auto [media_sender, media_receiver] = MediaChannel::make();
  const auto start = std::chrono::steady_clock::now();
  auto shared = std::make_shared<Shared>(std::move(media_sender), start);
  std::shared_ptr<Shared> setup_shared = shared;

  AppContext context = build_app_context_on_own_thread();

  // One instance per user: a later launch tells the running one and leaves before any window.
  Result<std::filesystem::path> runtime_dir = instance_runtime_dir();
  if (!runtime_dir) stop_startup("failed to start Quorvel: " + runtime_dir.error());
  auto guard = SingleInstance::acquire(*runtime_dir, kAppIdentifier, this_launch(argc, argv));
  if (!guard) stop_startup("failed to start Quorvel: " + guard.error());
  if ((*guard)->role() == SingleInstance::Role::HandedOver) return 0;

  auto shell = Shell::create(std::move(context.shell));
  if (!shell) stop_startup("failed to start Quorvel: " + shell.error());
  Shell& desktop = **shell;

  (*guard)->listen([&desktop, shared](const HandOver&) {
    on_second_instance(*shared, desktop.notch_window().get());
  });

  Ports ports = make_linux_ports();
  ports.events = desktop.events();
  ports.loop = desktop.event_loop();
  ports.window = desktop.notch_window();
  attach_shelf_ports(desktop, ports);  // clipboard, file drop, drag-out and file picker live on GTK
  // A click into the open panel gives the notch the keyboard (a click on the pill does not); it goes
  // back to the user's window when the panel closes and before every program started for the user.
  if (const std::optional<std::uint64_t> notch = ports.window ? ports.window->native_handle() : std::nullopt) {
    ports.keyboard = std::make_shared<KeyboardReturn>(ports.desktop, *notch, shared);
    desktop.set_keyboard_press([keyboard = ports.keyboard](std::uint32_t time) { return keyboard->pressed(time); });
    ports.launcher = keyboard_back_first(ports.launcher, ports.keyboard);
    ports.shell_actions = keyboard_back_first(ports.shell_actions, ports.keyboard);
  }
  Dispatcher dispatcher(*shared, ports);
  desktop.set_command_handler(dispatcher);
  // The page's window.open fallbacks reach the default browser as its open_url calls would. The
  // opener's answer is awaited, so it runs on the blocking pool, never on the main thread.
  desktop.set_link_opener([launch = launch_ports(ports)](std::string_view url) {
    try {
      blocking_pool().submit([launch, address = std::string(url)] { (void)open_url(launch, address); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  });

  // A page that is gone reports no size and ends no drag: until it is back, the window takes the
  // pointer over the pill alone (as the page starts collapsed) and follows no drag, so a dead page
  // never blocks the desktop.
  desktop.set_page_lost([shared, window = ports.window, keyboard = ports.keyboard] {
    const HitSize before = shared->hit_size.get();
    shared->hit_size.set(HitSize{});
    shared->notch_outline.set(NotchOutline{});
    shared->dock_dragging.store(false);
    if (window) refresh_notch_areas(*shared, *window);
    if (keyboard && panel_closed(before, HitSize{})) keyboard->hand_back();
  });

  // A page that starts listening hears where the hover and full screen stand now.
  desktop.set_listen_handler([shared, events = desktop.events()](std::string_view event) {
    if (std::optional<Json> state = current_event_state(*shared, event)) (void)events->emit(event, *state);
  });

  // Quit puts back the displays this run dimmed, on the main thread, before the loop ends.
  auto restore_on_quit = [gamma = ports.gamma] {
    if (gamma) restore_dimmed_displays(GammaDimmer{*gamma, saved_gamma_ramps(), dimmed_marker_path()});
  };
  ShellSetupHost setup_host(desktop, shared, *runtime_dir, restore_on_quit);
  std::optional<SetupFailure> setup_failure;
  desktop.set_setup([&]() -> Status {
    SetupResult done = setup_app(setup_host, ports, std::move(media_receiver), std::move(setup_shared));
    if (done) return {};
    setup_failure = done.error();
    return fail(done.error().message);
  });

  Result<int> exit_code = desktop.run();
  if (!exit_code) {
    stop_startup(setup_failure ? startup_failure_text(*setup_failure) : "Failed to setup app: " + exit_code.error());
  }
  // The background threads are never joined and keep using process-wide state until the very end:
  // leave here without running destructors under them. The window and the tray go with the X and
  // D-Bus connections.
  if (desktop.notch_window()) (void)desktop.notch_window()->hide();
  std::fflush(nullptr);
  std::_Exit(*exit_code);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) { return quorvel::run(argc, argv); }
