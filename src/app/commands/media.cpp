// Media commands: playback requests go to the media watcher's channel; the queue and "play this
// track" run the music service's tool on the blocking pool; lyrics are looked up on a worker.
#include "app/commands/media.hpp"

#include "lyrics/lyrics.hpp"
#include "media/now_playing.hpp"
#include "media/queue.hpp"

namespace quorvel {

CommandResult cmd_media_control(const CommandArgs& args, CommandContext& ctx) {
  const std::string action = args.text("action");
  const std::optional<double> value = args.opt_number("value");
  // An unknown action or an unusable value sends nothing and is not refused.
  if (std::optional<MediaCommand> command = media_command_for(action, value))
    ctx.shared.media_commands.send(*command);
  return Reply::null();
}

CommandResult cmd_now_playing(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(now_playing_json(ctx.shared.now_playing_slot.get()));
}

CommandResult cmd_media_queue(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(queue_json(media_queue(ctx.ports.music_cli.get())));
}

CommandResult cmd_media_play_track(const CommandArgs& args, CommandContext& ctx) {
  const std::string uri = args.text("uri");
  return Reply::boolean(media_play_track(ctx.ports.music_cli.get(), uri));
}

CommandResult cmd_track_lyrics(const CommandArgs& args, CommandContext&) {
  const std::string title = args.text("title");
  const std::string artist = args.text("artist");
  const std::string album = args.text("album");
  const std::optional<double> duration = args.opt_number("duration");
  return Reply::json(lyrics_result_json(fetch_track_lyrics(title, artist, album, duration)));
}

}  // namespace quorvel
