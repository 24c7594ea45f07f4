#pragma once
// The desktop shell: the GLib main loop, the notch window with its webview, the embedded interface
// served from quorvel://app/, and the page <-> host bridge. The rest of the host sees it through the
// ports it hands out (EventLoop, EventSink, NotchWindow) and the command handler it calls.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "app/dispatcher.hpp"
#include "common/result.hpp"
#include "platform/event_loop.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"
#include "shell/assets.hpp"

namespace quorvel {

struct ShellOptions {
  // Where the page is served from; null: the interface embedded in the binary.
  const AssetTable* assets = nullptr;
  // Persistent web storage (local storage, caches); empty: data_dir() / "webview".
  std::filesystem::path web_data_dir;
  // The folder WebKit loads the page's web-process library from; empty: web-extensions/ beside the
  // running program, when it exists. Without one the page runs as well, only costlier at rest.
  std::filesystem::path web_extensions_dir;
  // Where the page's downloads are saved; empty: the user's download folder.
  std::filesystem::path download_dir;
};

// Takes the address a window.open of the page asked for, as the page's open_url would; true when
// it was handed to the default handler.
using LinkOpener = std::function<bool(std::string_view url)>;

// Handles one page -> host call on the main thread. true: the call is answered (now or later,
// exactly once); false: not a command, the shell refuses it with command_not_found().
using CommandHandler = std::function<bool(CommandCall&)>;

// Runs once on the main thread when run() starts, before the loop serves anything else.
using SetupStep = std::function<Status()>;

// Runs on the main thread when the page's web process has ended, before the page is loaded again.
using PageLostHandler = std::function<void()>;

// Runs on the main thread when the page starts listening to an event (it had no listener for it),
// so that the host can tell it at once the state such an event reports.
using ListenHandler = std::function<void(std::string_view event)>;

class Shell {
 public:
  // Initialises GTK and builds the hidden notch window with its webview. Fails with a sentence when
  // there is no display or the webview cannot be created. Main thread; one Shell at a time.
  static Result<std::unique_ptr<Shell>> create(ShellOptions options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The ports. Each stays valid (and harmless) after the Shell is gone: posts and emits then fail.
  std::shared_ptr<EventLoop> event_loop() const;
  std::shared_ptr<EventSink> events() const;
  // The window "notch"; null once the window has been destroyed.
  std::shared_ptr<NotchWindow> notch_window() const;

  // Main thread, before run().
  void set_command_handler(CommandHandler handler);
  void set_command_handler(Dispatcher& dispatcher) {
    set_command_handler([&dispatcher](CommandCall& call) { return dispatcher.invoke_handler(call); });
  }
  void set_setup(SetupStep step);
  // The page never gets a second window: what it opens with window.open goes to `opener` instead
  // (nowhere without one). Main thread.
  void set_link_opener(LinkOpener opener);
  // When the page's web process ends (a crash, the out-of-memory killer), the shell says why on
  // the standard error, calls `lost` and loads the page again in the same view: at once, or, when
  // it keeps ending, after a back-off of up to a minute. Main thread.
  void set_page_lost(PageLostHandler lost);
  // A page that was loaded again, or that sets up its listeners late, hears of no change that
  // came before: `listening` lets the host tell it where things stand. Main thread.
  void set_listen_handler(ListenHandler listening);
  // A mouse press in the page takes the keyboard for the window when `takes` answers true for the
  // press's X server time (every press does without it). Main thread.
  void set_keyboard_press(std::function<bool(std::uint32_t time)> takes);

  // Main thread. Loads the page, runs the setup step, then the loop until request_exit().
  // Returns the exit code, or the setup step's error (the loop is not entered then).
  Result<int> run();

  // Thread-safe. Asks the loop to end with `code` (also when asked before run()); false once the
  // loop has ended and takes no more requests.
  bool request_exit(int code);

 private:
  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct ShellAccess;
};

}  // namespace quorvel
