#include "app/command.hpp"
#include "app/commands/usage.hpp"

namespace quorvel {

// The page's command surface: name, where it runs, and its body. Bodies live in
// app/commands/<feature>.cpp and call into their feature module.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"usage_report", CommandMode::Sync, cmd_usage_report},
      {"usage_app", CommandMode::Sync, cmd_usage_app},
      {"usage_today", CommandMode::Sync, cmd_usage_today},
      {"usage_configure", CommandMode::Sync, cmd_usage_configure},
      {"usage_set_category", CommandMode::Sync, cmd_usage_set_category},
      {"usage_focus_begin", CommandMode::Sync, cmd_usage_focus_begin},
      {"usage_focus_end", CommandMode::Sync, cmd_usage_focus_end},
      {"usage_export", CommandMode::Sync, cmd_usage_export},
      {"usage_clear", CommandMode::Sync, cmd_usage_clear},
  };
  return table;
}

}  // namespace quorvel
