/*
 * Declares the command bodies for system meters, sensor lights, the running applications list and
 * ending an application by pid.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_system_stats(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_sensor_status(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_running_apps(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_end_app(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
