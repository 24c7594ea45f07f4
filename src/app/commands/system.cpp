// System meters, sensor lights and running applications: decode, call the feature, answer.
#include "app/commands/system.hpp"

#include "privacy/sensor_status.hpp"
#include "system/system_stats.hpp"
#include "tasks/running_apps.hpp"

namespace quorvel {

// Gathers the system port, a CPU-times sample, the network-rate slot and the thermal state into
// one source set, so system_stats reads its meters from a single argument.
CommandResult cmd_system_stats(const CommandArgs&, CommandContext& ctx) {
  const SystemStatsSources sources{ctx.ports.system, cpu_times_sample(), network_rates_slot(), thermal_state()};
  return Reply::json(to_json(system_stats(sources)));
}

CommandResult cmd_sensor_status(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(to_json(sensor_status(ctx.ports.sensors.get())));
}

CommandResult cmd_running_apps(const CommandArgs&, CommandContext& ctx) {
  // Without a task port the list is empty rather than refused, so the page still gets an array.
  if (!ctx.ports.tasks) return Reply::json(Json::array());
  return Reply::json(to_json(running_apps(*ctx.ports.tasks)));
}

CommandResult cmd_end_app(const CommandArgs& args, CommandContext& ctx) {
  // The pid is decoded before the port check, so a bad or missing pid is refused even where there
  // is no task port.
  const std::uint32_t pid = args.count("pid");
  // Without a task port nothing can be ended, and the answer is false.
  if (!ctx.ports.tasks) return Reply::boolean(false);
  return Reply::boolean(end_app(*ctx.ports.tasks, pid));
}

}  // namespace quorvel
