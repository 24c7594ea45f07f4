#include "app/commands/osd.hpp"

#include "app/commands/brightness.hpp"

namespace quorvel {

OsdWatcher& osd_watcher(const Ports& ports) {
  // Kept for the life of the process: its thread ends with it.
  static OsdWatcher* watcher = [&ports] {
    // The brightness worker starts with the watcher's first brightness reading, not before.
    BrightnessReader read_brightness = [copy = ports] { return brightness_worker(copy).query_brightness_percent(); };
    return new OsdWatcher(ports.audio, ports.events, own_change_slot(), *ports.clock, std::move(read_brightness));
  }();
  return *watcher;
}

CommandResult cmd_set_osd(const CommandArgs& args, CommandContext& ctx) {
  const bool enabled = args.flag("enabled");
  osd_watcher(ctx.ports).set_enabled(enabled);
  return Reply::null();
}

}  // namespace quorvel
