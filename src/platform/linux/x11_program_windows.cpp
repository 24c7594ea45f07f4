/*
 * Tells whether a program started for the user has put a window on screen yet. open() makes a
 * private connection that listens on the root window for property and child changes, so fd()
 * becomes readable whenever the desktop may have changed. shown() then drains those events and
 * rescans the current windows. For each viewable window it asks which process owns it and walks
 * /proc parent links from that process toward the leader. Windows that cannot count, or that
 * belong to someone else, are kept in others_ so later scans skip them.
 */
#include "platform/linux/x11_program_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/x11_window_process.hpp"
#include "platform/linux/x11_window_state.hpp"

namespace quorvel::linux_impl {

namespace {

struct StatLine {
  pid_t parent = 0, session = 0;
};

// After the parenthesised command name, /proc stat lists state, parent pid, process group and
// session in that order. This reads all four and keeps the parent and the session. It returns
// nullopt when the process is gone or the line does not parse.
std::optional<StatLine> read_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!file || !std::getline(file, text)) return std::nullopt;
  // The command name, in parentheses, may hold spaces and parentheses of its own.
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(end + 1));
  std::string state;
  StatLine line;
  pid_t group = 0;
  if (!(rest >> state >> line.parent >> group >> line.session)) return std::nullopt;
  return line;
}

}  // namespace

// Climbs parent links from pid, at most 64 steps and never to pid 1. A leader of 0 or 1 would
// match almost any process, so it is refused. Example: a pid whose session id is 800, asked with
// leader 800, is accepted on its first step without climbing.
bool runs_under(pid_t pid, pid_t leader) {
  if (leader <= 1) return false;
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (pid == leader) return true;
    const std::optional<StatLine> stat = read_stat(pid);
    if (!stat) return false;
    if (stat->session == leader) return true;
    pid = stat->parent;
  }
  return false;
}

std::unique_ptr<ProgramWindowWatch> ProgramWindowWatch::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  ignore_x_errors_on(display);
  // The window manager's list changes as it takes a window in; a top-level window shows, or a
  // frame with a window in it, as a change of the root's children.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask | SubstructureNotifyMask);
  // Makes the selection take effect on the server before open() returns, so windows from a program
  // started afterwards are not missed.
  XSync(display, False);
  return std::unique_ptr<ProgramWindowWatch>(new ProgramWindowWatch(display));
}

ProgramWindowWatch::ProgramWindowWatch(Display* display) : display_(display) {}

ProgramWindowWatch::~ProgramWindowWatch() {
  forget_x_display(display_);
  XCloseDisplay(display_);
}

int ProgramWindowWatch::fd() const { return ConnectionNumber(display_); }

bool ProgramWindowWatch::shown(pid_t leader) {
  // Draining the queue empties the readable fd. The events themselves are not needed because the
  // scan reads the current state.
  for (int count = XEventsQueued(display_, QueuedAfterReading); count > 0; --count) {
    XEvent event;
    XNextEvent(display_, &event);
  }
  const Window root = DefaultRootWindow(display_);
  std::vector<Window> candidates;
  for (unsigned long client : x_property_longs(display_, root, "_NET_CLIENT_LIST", XA_WINDOW, 4096))
    candidates.push_back(static_cast<Window>(client));
  Window parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found_root = 0;
  // The root's children also cover top-level windows when no window manager keeps a client list.
  if (XQueryTree(display_, root, &found_root, &parent, &children, &count)) {
    candidates.insert(candidates.end(), children, children + count);
    if (children) XFree(children);
  }
  for (Window window : candidates) {
    if (others_.contains(window)) continue;
    XWindowAttributes attrs;
    // Not shown yet: looked at again once something changes.
    if (!XGetWindowAttributes(display_, window, &attrs) || attrs.map_state != IsViewable) continue;
    // Popups and input-only windows never count, and those attributes do not change, so the window
    // is cached at once.
    if (attrs.override_redirect || attrs.c_class == InputOnly) {
      others_.insert(window);
      continue;
    }
    const std::uint32_t pid = x_window_pid(display_, window);
    if (pid != 0 && runs_under(static_cast<pid_t>(pid), leader)) return true;
    // This also caches viewable windows whose pid is unknown (0).
    others_.insert(window);
  }
  return false;
}

}  // namespace quorvel::linux_impl
