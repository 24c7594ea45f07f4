#pragma once
#include "app/command.hpp"

namespace quorvel {

// token_usage: the latest report of the AI coding tools' usage (collected at once the first time).
CommandResult cmd_token_usage(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
