#pragma once
// Opening a URL or a file with the user's default handler.
#include <string_view>

namespace quorvel {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the default handler for `target`, passed whole as one argument (never through a
  // shell), and does not wait for it. True when the handler process was started. A target that
  // the handler could read as an option (a leading '-') or that holds a NUL byte is refused.
  // Thread-safe.
  virtual bool open_with_shell_start(std::string_view target) = 0;
};

}  // namespace quorvel
