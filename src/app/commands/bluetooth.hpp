/*
 * Declares the command that reports Bluetooth devices as JSON.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_bluetooth_devices(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
