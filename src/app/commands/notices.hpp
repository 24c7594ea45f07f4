/*
 * Declares the commands that read the newest system notices and dismiss them by id or all
 * together.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_system_notices(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_dismiss_system_notices(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_clear_system_notices(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
