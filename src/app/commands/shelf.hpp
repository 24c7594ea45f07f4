#pragma once
#include "app/command.hpp"

namespace quorvel {

// Makes on_notch_drag_drop the notch window's drag-and-drop handler. The registration is posted
// to the event loop and takes effect after the setup step; Shared outlives it (it lives as long
// as the process).
void register_notch_drag_drop(Ports& ports, Shared& shared, std::shared_ptr<NotchWindow> window);

CommandResult cmd_drag_out_state(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_files_out(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_drag_bytes_out(const CommandArgs& args, CommandContext& ctx);
// Blocking: waits for the file dialog on the blocking pool.
CommandResult cmd_pick_files(const CommandArgs& args, CommandContext& ctx);
// Network bodies, run as tasks on the worker pool.
CommandResult cmd_model_probe(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_model_fetch(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
