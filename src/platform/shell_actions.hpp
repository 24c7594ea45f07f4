#pragma once
// Session and desktop actions started for the user: lock, suspend, programs, the file manager.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class ShellActions {
 public:
  virtual ~ShellActions() = default;
  // All thread-safe; each answers whether the action was started.
  virtual bool lock_session() = 0;
  // Returns once the machine has been asked to suspend.
  virtual bool suspend() = 0;
  // Whether `program` can be found on the search path.
  virtual bool program_installed(std::string_view program) = 0;
  // Starts `program` with `args`, each passed as one argument (never through a shell); does not
  // wait for it.
  virtual bool start_program(std::string_view program, const std::vector<std::string>& args) = 0;
  // Starts the desktop's default text editor with no file.
  virtual bool start_text_editor() = 0;
  // Asks the file manager to show its folder with `path` selected; false when no file manager
  // answers the request.
  virtual bool show_item_in_folder(std::string_view path) = 0;
};

}  // namespace quorvel
