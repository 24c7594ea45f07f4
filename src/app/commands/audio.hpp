#pragma once
#include "app/command.hpp"

namespace quorvel {

// The polled mute readings need no thread of their own once the sound watch has told the first.
bool mute_reading_at_hand(CommandContext& ctx);
CommandResult cmd_mic_muted(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_toggle_mic(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_speaker_muted(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_toggle_system_mute(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_set_system_volume(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_quick_state(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
