#pragma once
// A private X server for tests that need a display.
#include <sys/types.h>

#include <memory>
#include <string>

#include "common/result.hpp"

namespace quorvel::testing {

class Xvfb {
 public:
  // Starts Xvfb on a display number it picks itself among the free ones, and waits until it
  // accepts clients. Fails when Xvfb is not installed or does not come up.
  static Result<std::unique_ptr<Xvfb>> start();
  static bool installed();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"

  // Starts openbox on the display and waits until it manages windows, for the EWMH hints
  // (keep-above, skip-taskbar) that only a window manager acts on. Fails when it is not installed.
  Status start_window_manager();

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  pid_t wm_pid_ = -1;
  std::string display_;
};

}  // namespace quorvel::testing
