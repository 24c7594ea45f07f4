#pragma once
#include "app/command.hpp"
#include "osd/osd.hpp"

namespace quorvel {

// The process's indicator watcher, over the first caller's ports. Thread-safe.
OsdWatcher& osd_watcher(const Ports& ports);

CommandResult cmd_set_osd(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
