/*
 * Declares the calendar commands: listing events, adding and removing local events and feed
 * sources, enabling sources, refreshing feeds and opening a meeting link.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

// The command table runs every one of these on the blocking pool.
CommandResult cmd_calendar_list(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_add(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_remove(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_sources(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_add_source(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_remove_source(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_toggle_source(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_calendar_refresh(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_open_meeting(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
