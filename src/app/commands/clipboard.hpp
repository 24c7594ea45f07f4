/*
 * Declares the commands that read the clipboard history and write text to the clipboard.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_clipboard_history(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_clipboard_write(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
