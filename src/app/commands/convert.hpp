#pragma once
#include "app/command.hpp"

namespace quorvel {

// Blocking bodies: the dispatcher runs them on the blocking pool.
CommandResult cmd_estimate_image(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_image_png(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_convert_image(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
