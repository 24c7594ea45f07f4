/*
 * Holds the one brightness worker the process shares, and the command that hands it a new level.
 * The command returns null at once without waiting for the level to be applied, and it marks the
 * change as the process's own first.
 */
#include "app/commands/brightness.hpp"

#include "audio/own_change.hpp"

namespace quorvel {

BrightnessWorker& brightness_worker(const Ports& ports) {
  // Kept for the life of the process: its thread ends with it.
  static BrightnessWorker* worker = [&ports] {
    // This runs once, on the first call, so the paths come from that caller's ports and later
    // callers' ports never change them.
    BrightnessPaths paths{ports.backlight, ports.gamma, ports.ddc};
    paths.marker = dimmed_marker_path();
    // The factory captures its own copy of the paths, since the lambda outlives this initialiser.
    return new BrightnessWorker([paths] { return open_brightness_backend(paths); }, *ports.clock);
  }();
  return *worker;
}

CommandResult cmd_set_brightness(const CommandArgs& args, CommandContext& ctx) {
  const std::uint32_t level = args.count("level");
  own_change_slot().note(OwnChangeKind::Brightness, ctx.ports.clock->monotonic());
  brightness_worker(ctx.ports).request_set(level);
  return Reply::null();
}

}  // namespace quorvel
