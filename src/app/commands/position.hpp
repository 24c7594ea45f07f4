#pragma once
// The notch's hit area, the placement preferences and docking by drag.
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_set_hit_rect(const CommandArgs& args, CommandContext& ctx);
// The panel starts to open from the pill at left, top, right, bottom (the page's CSS pixels), or,
// with none of them, its opening is over.
CommandResult cmd_notch_opening(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_set_position_prefs(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_dock_drag_start(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_dock_drag_update(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_dock_drag_end(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
