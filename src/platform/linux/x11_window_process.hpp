#pragma once
// Which process and which application a top-level window belongs to, for windows that do not say
// (no _NET_WM_PID: Xt and Tk programs, many Java and Wine windows).
#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace quorvel::linux_impl {

// The process id of the client that created the window, from the X-Resource extension (the X
// server knows the pid of every local client). Where the server has no X-Resource extension,
// the window's _NET_WM_PID stands in. 0 when neither tells: a client on another machine, whose
// _NET_WM_PID would name a process there, gets 0 too, and so does a window that no longer exists.
std::uint32_t x_window_pid(Display* display, unsigned long window);

// The X client that made the window, as the base of its resource ids (from the X-Resource
// extension): windows of one connection share it. 0 when the server cannot tell.
unsigned long x_window_client(Display* display, unsigned long window);

// The class part of WM_CLASS ("Xmessage"), else its instance part; empty when it has neither.
std::string x_window_class(Display* display, unsigned long window);

}  // namespace quorvel::linux_impl
