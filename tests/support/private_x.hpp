#pragma once
// A private X server (Xvfb on a free display number of its own) with openbox on demand.
// Header-only, so that only the tests that include it link Xlib; include it after every other
// header, since Xlib defines macros (None, Status) that clash with them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/process.hpp"

#include <X11/Xlib.h>

namespace quorvel::testing {

// Whether an X server accepts clients on `name` (":N").
inline bool x_display_answers(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

// openbox has finished starting once it publishes its client list on the root window (it
// announces itself earlier, before it manages new windows).
inline bool x_window_manager_ready(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 1, False,
                     AnyPropertyType, &type, &format, &count, &remaining, &data);
  const bool ready = type != 0;  // the property exists, even with no client in it
  if (data) XFree(data);
  XCloseDisplay(d);
  return ready;
}

class PrivateX {
 public:
  // Starts Xvfb (1280x800x24, no TCP, no reset) on a random display between :100 and :899 whose
  // socket is not taken, giving each of up to 20 tries `limit` to accept clients. `program` names
  // the Xvfb executable to run (a copy under another name, for one).
  explicit PrivateX(std::chrono::milliseconds limit = std::chrono::seconds(5), const std::string& program = "Xvfb") {
    std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 20 && !xvfb_; ++attempt) {
      const int number = 100 + static_cast<int>(rng() % 800);
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      display_ = ":" + std::to_string(number);
      auto server = std::make_unique<ChildProcess>(
          std::vector<std::string>{program, display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
          ChildProcess::Output::kInherit);
      if (wait_until([&] { return server->running() && x_display_answers(display_); }, limit,
                     std::chrono::milliseconds(20)))
        xvfb_ = std::move(server);
    }
  }
  ~PrivateX() {
    wm_.reset();
    xvfb_.reset();
  }
  PrivateX(const PrivateX&) = delete;
  PrivateX& operator=(const PrivateX&) = delete;

  bool started() const { return xvfb_ != nullptr; }
  const std::string& display() const { return display_; }  // ":N"
  int server_pid() const { return xvfb_ ? xvfb_->pid() : -1; }
  bool server_running() const { return xvfb_ && xvfb_->running(); }

  // Starts openbox (on the display named by $DISPLAY, so set that first) and waits up to
  // `limit` until it manages windows.
  bool start_window_manager(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    wm_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         ChildProcess::Output::kInherit);
    return wait_until([&] { return x_window_manager_ready(display_); }, limit, std::chrono::milliseconds(20));
  }

  // Terminates openbox, leaving the X server running.
  void stop_window_manager() { wm_.reset(); }

 private:
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> wm_;
};

}  // namespace quorvel::testing
