#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_drag_out_state(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_files_out(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_bytes_out(const CommandArgs& args, CommandContext& ctx);
// Blocking: waits for the file dialog on the blocking pool.
CommandResult cmd_pick_files(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
