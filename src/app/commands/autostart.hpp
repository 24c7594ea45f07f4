/*
 * Declares the command that turns starting at login on or off.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_set_autostart(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
