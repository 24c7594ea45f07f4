#pragma once
#include "app/command.hpp"
#include "brightness/worker.hpp"

namespace quorvel {

// The process's brightness worker, over the backlight and gamma ports of the first caller's
// ports (the process has one set). Thread-safe.
BrightnessWorker& brightness_worker(const Ports& ports);

CommandResult cmd_set_brightness(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
