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

// A press the notch window kept from the page as the panel opened drags the notch (see
// NotchWindow::on_press_drag): the page never saw it, so the host does what the page's drag
// commands do, with the pointer at `x`, `y` (physical pixels), and once the drag ends tells the page
// the dock it was dragged to ("dock-dragged"), which the page keeps as its position. Main thread.
void follow_press_drag(Ports& ports, Shared& shared, NotchWindow::PressDrag step, std::int32_t x, std::int32_t y);
// Hands the press drags of the ports' window to follow_press_drag. Main thread.
void register_press_drag(const Ports& ports, std::shared_ptr<Shared> shared);

}  // namespace quorvel
