/*
 * Answers the Bluetooth device report as JSON; the command table runs it off the event loop.
 */
#include "app/commands/bluetooth.hpp"

#include "bluetooth/bluetooth.hpp"

namespace quorvel {

CommandResult cmd_bluetooth_devices(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(bluetooth_report_json(bluetooth_devices(ctx.ports.bluetooth)));
}

}  // namespace quorvel
