#pragma once
// A window's place in the X window tree. Header-only, so that the shell's own connection and the
// adapters' connections walk the tree the same way without linking each other's libraries.
#include <X11/Xlib.h>

#include <vector>

namespace quorvel::linux_impl {

struct XAncestry {
  // The window, then its parent, and so on up to the root's child that holds it (the window
  // manager's frame, or the window itself where nothing reparents it).
  std::vector<::Window> windows;
  ::Window root = None;
  // The last of `windows` is a child of the root. False when a window went on the way (a frame
  // may go at any time) or the tree is deeper than asked.
  bool complete = false;
};

// Reads `window`'s ancestry, at most `max_depth` windows. Call it inside an error trap (or on a
// connection whose errors are ignored): any window may vanish between two requests.
inline XAncestry x_ancestry(Display* display, ::Window window, int max_depth = 64) {
  XAncestry out;
  for (int depth = 0; depth < max_depth && window != None; ++depth) {
    ::Window parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &out.root, &parent, &children, &count)) break;
    if (children) XFree(children);
    out.windows.push_back(window);
    if (parent == out.root) {
      out.complete = true;
      break;
    }
    window = parent;
  }
  return out;
}

}  // namespace quorvel::linux_impl
