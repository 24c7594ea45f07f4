/*
 * Declares the screen-time command bodies: reports by range, one app's detail, today's usage,
 * tracking settings, app categories, focus sessions, export and clearing.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_usage_report(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_app(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_today(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_configure(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_set_category(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_focus_begin(const CommandArgs& args, CommandContext& ctx);
// Ends the session named by the integer id argument.
CommandResult cmd_usage_focus_end(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_export(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_usage_clear(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
