#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_drag_out_state(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_files_out(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_bytes_out(const CommandArgs& args, CommandContext& ctx);
// Blocking: waits for the file dialog on the blocking pool.
CommandResult cmd_pick_files(const CommandArgs& args, CommandContext& ctx);
// Network bodies, run as tasks on the worker pool.
CommandResult cmd_model_probe(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_model_fetch(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
