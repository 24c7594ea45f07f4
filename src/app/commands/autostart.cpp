/*
 * Switches starting at login on or off and answers whether it worked; every failure along the way,
 * including a missing autostart folder, answers false rather than an error.
 */
#include "app/commands/autostart.hpp"

#include <system_error>

#include "autostart/autostart.hpp"

namespace quorvel {

CommandResult cmd_set_autostart(const CommandArgs& args, CommandContext&) {
  const bool enabled = args.flag("enabled");
  std::optional<std::filesystem::path> dir = autostart_dir();
  if (!dir) return Reply::boolean(false);
  std::string executable;
  // Only enabling needs the executable's path; disabling hands set_autostart an empty string.
  if (enabled) {
    std::error_code ec;
    // /proc/self/exe links to the running binary; a read error, or a path that
    // autostart_executable turns down, answers false.
    const auto running = autostart_executable(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    if (ec || !running) return Reply::boolean(false);
    executable = *running;
  }
  return Reply::boolean(set_autostart(*dir, enabled, executable));
}

}  // namespace quorvel
