#pragma once
// A private X server (Xvfb on a free display number it picks itself) with openbox on demand.
// Header-only, so that only the tests that include it link Xlib; include it after every other
// header, since Xlib defines macros (None, Status) that clash with them.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/x_window_manager.hpp"

namespace quorvel::testing {

// Whether an X server accepts clients on `name` (":N").
inline bool x_display_answers(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

class PrivateX {
 public:
  // Starts Xvfb (1280x800x24, no TCP, no reset), giving it `limit` to accept clients. The server
  // picks a free display number itself (-displayfd) and names it once it accepts them: a number
  // chosen here could be taken by a server starting beside it in the same moment, whose display
  // this one would then answer for. `program` names the Xvfb executable to run (a copy under
  // another name, for one).
  explicit PrivateX(std::chrono::milliseconds limit = std::chrono::seconds(60), const std::string& program = "Xvfb") {
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                 "-noreset"});
    const std::string number = server->next_line(limit);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
    display_ = ":" + number;
    if (x_display_answers(display_)) xvfb_ = std::move(server);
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
  // `limit` until it takes in windows.
  bool start_window_manager(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    wm_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         ChildProcess::Output::kInherit);
    return wm_->pid() > 0 && x_window_manager_takes_windows(display_, limit, [&] { return wm_->running(); });
  }
  bool window_manager_running() const { return wm_ && wm_->running(); }

  // Terminates openbox, leaving the X server running.
  void stop_window_manager() { wm_.reset(); }

 private:
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> wm_;
};

}  // namespace quorvel::testing
