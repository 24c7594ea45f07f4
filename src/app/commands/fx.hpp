/*
 * Declares the command that answers currency exchange rates.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_exchange_rates(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
