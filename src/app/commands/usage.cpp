// Screen-time commands: decode the arguments, call the usage module over the process-wide store.
#include "app/commands/usage.hpp"

#include "usage/usage_reports.hpp"
#include "usage/usage_settings.hpp"

namespace quorvel {
namespace {

// A change answers null once it is stored, and is refused with the reason when it is not: also
// without a store, where nothing could be kept.
CommandResult change_answer(const UsageOutcome<void>& done, std::string_view what) {
  // A stored change carries no value, so the page gets null; otherwise usage_refusal builds the
  // refusal from the caller's sentence and the error.
  if (done) return Reply::null();
  return fail(usage_refusal(what, done.error()));
}

}  // namespace

// The range text goes to usage_report unchecked here; any error it returns rejects the call with
// that error.
CommandResult cmd_usage_report(const CommandArgs& args, CommandContext&) {
  const std::string range = args.text("range");
  Result<Json> report = usage_report(usage_store_slot(), range);
  if (!report) return fail(report.error());
  return Reply::json(*report);
}

// Answers usage_app's JSON directly: this command has no refusal path of its own.
CommandResult cmd_usage_app(const CommandArgs& args, CommandContext&) {
  const std::string app_id = args.text("appId");
  return Reply::json(usage_app(usage_store_slot(), app_id));
}

CommandResult cmd_usage_today(const CommandArgs&, CommandContext&) {
  return Reply::json(Json(usage_today(usage_store_slot())));
}

// Enabling, pausing, the idle threshold and the retention window go to the store together in one
// call; no range check happens here.
CommandResult cmd_usage_configure(const CommandArgs& args, CommandContext&) {
  const bool enabled = args.flag("enabled");
  const bool paused = args.flag("paused");
  const std::int64_t idle_minutes = args.integer("idleMinutes");
  const std::int64_t retention_days = args.integer("retentionDays");
  return change_answer(configure_usage_tracking(usage_store_slot(), enabled, paused, idle_minutes, retention_days),
                       "The usage settings could not be saved");
}

CommandResult cmd_usage_set_category(const CommandArgs& args, CommandContext&) {
  const std::string app_id = args.text("appId");
  const std::string category = args.text("category");
  return change_answer(usage_set_category(usage_store_slot(), app_id, category), "The category could not be saved");
}

CommandResult cmd_usage_focus_begin(const CommandArgs&, CommandContext&) {
  return Reply::json(Json(usage_focus_begin(usage_store_slot())));
}

CommandResult cmd_usage_focus_end(const CommandArgs& args, CommandContext&) {
  const std::int64_t id = args.integer("id");
  return Reply::json(to_json(usage_focus_end(usage_store_slot(), id)));
}

// The export is answered as a JSON string, not as raw bytes, so the page receives it as text.
CommandResult cmd_usage_export(const CommandArgs& args, CommandContext&) {
  const std::string kind = args.text("kind");
  Result<std::string> text = usage_export(usage_store_slot(), kind);
  if (!text) return fail(text.error());
  return Reply::json(Json(*text));
}

// Clearing answers through change_answer like the other changes: null once done, refused with the
// reason otherwise.
CommandResult cmd_usage_clear(const CommandArgs&, CommandContext&) {
  return change_answer(usage_clear(usage_store_slot()), "The usage history could not be cleared");
}

}  // namespace quorvel
