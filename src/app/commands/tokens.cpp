/*
 * Answers token_usage with the usage service's current report as JSON, taking no arguments.
 */
#include "app/commands/tokens.hpp"

#include "tokens/collect.hpp"

namespace quorvel {

CommandResult cmd_token_usage(const CommandArgs&, CommandContext&) {
  return Reply::json(token_usage_report_json(token_usage_service().report()));
}

}  // namespace quorvel
