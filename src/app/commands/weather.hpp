/*
 * Declares cmd_fetch_weather, the weather report command for coordinates, a city or location.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_fetch_weather(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
