#pragma once
// Opening a URL or a file with the user's default handler.
#include <string_view>

namespace quorvel {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the default handler for `target`, passed whole as one argument (never through a
  // shell), and waits a bounded time for its answer: true when it opened the target, or when
  // what it started shows a window, or when it is still busy with it as the bound passes (a
  // handler may stay until the application it started ends); false when it could not be started
  // or reported a failure before any of that. A target that the handler
  // could read as an option (a leading '-') or that holds a NUL byte is refused. Blocks for up
  // to the bound: never call it on the main thread. Thread-safe.
  virtual bool open_with_shell_start(std::string_view target) = 0;
};

}  // namespace quorvel
