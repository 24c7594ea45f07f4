// Screen-time commands: decode the arguments, call the usage module over the process-wide store.
#include "app/commands/usage.hpp"

#include "usage/usage_reports.hpp"
#include "usage/usage_settings.hpp"

namespace quorvel {

CommandResult cmd_usage_report(const CommandArgs& args, CommandContext&) {
  const std::string range = args.text("range");
  return Reply::json(usage_report(usage_store_slot(), range));
}

CommandResult cmd_usage_app(const CommandArgs& args, CommandContext&) {
  const std::string app_id = args.text("appId");
  return Reply::json(usage_app(usage_store_slot(), app_id));
}

CommandResult cmd_usage_today(const CommandArgs&, CommandContext&) {
  return Reply::json(Json(usage_today(usage_store_slot())));
}

CommandResult cmd_usage_configure(const CommandArgs& args, CommandContext&) {
  const bool enabled = args.flag("enabled");
  const bool paused = args.flag("paused");
  const std::int64_t idle_minutes = args.integer("idleMinutes");
  const std::int64_t retention_days = args.integer("retentionDays");
  configure_usage_tracking(usage_store_slot(), enabled, paused, idle_minutes, retention_days);
  return Reply::null();
}

CommandResult cmd_usage_set_category(const CommandArgs& args, CommandContext&) {
  const std::string app_id = args.text("appId");
  const std::string category = args.text("category");
  usage_set_category(usage_store_slot(), app_id, category);
  return Reply::null();
}

CommandResult cmd_usage_focus_begin(const CommandArgs&, CommandContext&) {
  return Reply::json(Json(usage_focus_begin(usage_store_slot())));
}

CommandResult cmd_usage_focus_end(const CommandArgs& args, CommandContext&) {
  const std::int64_t id = args.integer("id");
  return Reply::json(to_json(usage_focus_end(usage_store_slot(), id)));
}

CommandResult cmd_usage_export(const CommandArgs& args, CommandContext&) {
  const std::string kind = args.text("kind");
  return Reply::json(Json(usage_export(usage_store_slot(), kind)));
}

CommandResult cmd_usage_clear(const CommandArgs&, CommandContext&) {
  usage_clear(usage_store_slot());
  return Reply::null();
}

}  // namespace quorvel
