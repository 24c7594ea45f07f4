/*
 * Declares the media command bodies: playback control, the now-playing state, the play queue,
 * playing a track by URI, and track lyrics.
 */
#pragma once
#include "app/command.hpp"

namespace quorvel {

CommandResult cmd_media_control(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_now_playing(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_media_queue(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_media_play_track(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_track_lyrics(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
