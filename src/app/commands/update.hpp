/*
 * Declares cmd_check_update, which answers with update information as JSON.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_check_update(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
