#pragma once
// Whether a program started for the user has shown a window yet: an opener such as xdg-open in
// generic mode stays until the application it started ends, so its exit cannot tell when the
// application can be seen.
#include <sys/types.h>

#include <memory>
#include <set>

typedef struct _XDisplay Display;

namespace quorvel::linux_impl {

class ProgramWindowWatch {
 public:
  // A connection of its own to the display of DISPLAY, watching from now on; nullptr when the
  // display cannot be reached. Open it before the program is started.
  static std::unique_ptr<ProgramWindowWatch> open();
  ~ProgramWindowWatch();
  ProgramWindowWatch(const ProgramWindowWatch&) = delete;
  ProgramWindowWatch& operator=(const ProgramWindowWatch&) = delete;

  // Readable when the desktop may have changed (then ask shown()).
  int fd() const;
  // Reads what has come in; true when a window is shown now whose process is `leader` or one
  // started under it: in the session it leads (started programs lead one of their own), or down
  // from it. A window the window manager manages, or, without one, a top-level window that is no
  // popup.
  bool shown(pid_t leader);

 private:
  explicit ProgramWindowWatch(Display* display);
  Display* display_;
  std::set<unsigned long> others_;  // shown windows already found to be another program's
};

// Whether process `pid` is `leader` or runs under it (as above), read from /proc.
bool runs_under(pid_t pid, pid_t leader);

}  // namespace quorvel::linux_impl
