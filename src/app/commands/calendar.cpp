// Calendar commands: decode the arguments, call the calendar module over the process-wide files.
#include "app/commands/calendar.hpp"

#include "calendar/calendar_list.hpp"
#include "calendar/local_events.hpp"
#include "calendar/refresh.hpp"
#include "calendar/subscriptions.hpp"
#include "ics/ics_time.hpp"
#include "ics/meeting_links.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {
namespace {

// Builds one JSON entry per source summary, in the order the files list them; no sources give an
// empty array.
Json summaries_json(CalendarFiles& files) {
  Json out = Json::array();
  for (const auto& s : files.list_source_summaries()) out.push_back(summary_json(s));
  return out;
}

// Never destroyed, like the files it reads.
CalendarList& calendar_list() {
  // A function-local static is built once, and thread-safely, on the first call, over the same
  // files the other commands change.
  static CalendarList* list = new CalendarList(calendar_files());
  return *list;
}

const FeedDownloader& feed_downloader() {
  // One downloader is shared by adding and refreshing sources; it only forwards each URL to
  // download_calendar_feed.
  static const FeedDownloader download = [](const std::string& url) { return download_calendar_feed(url); };
  return download;
}

}  // namespace

CommandResult cmd_calendar_list(const CommandArgs&, CommandContext& ctx) {
  // The list's reply is already JSON text and goes out as it is, made for the current Unix time in
  // milliseconds and the system time zone.
  return Reply{Reply::Kind::JsonText,
               calendar_list().reply(static_cast<std::int64_t>(ctx.ports.clock->unix_ms()), ics::system_time_zone())};
}

CommandResult cmd_calendar_add(const CommandArgs& args, CommandContext& ctx) {
  const std::string title = args.text("title");
  const std::uint32_t minutes = args.count("minutes");
  // An absent day goes through as nullopt.
  const std::optional<std::string> day = args.opt_text("day");
  auto added = calendar_add(calendar_files(), *ctx.ports.clock, title, minutes, day);
  // calendar_add's error becomes the command's failure; on success the new event is answered as
  // JSON.
  if (!added) return fail(added.error());
  return Reply::json(event_json(*added));
}

CommandResult cmd_calendar_remove(const CommandArgs& args, CommandContext&) {
  // Removes by id: a failure carries calendar_remove's error, and success answers null.
  if (Status removed = calendar_remove(calendar_files(), args.text("id")); !removed) return fail(removed.error());
  return Reply::null();
}

CommandResult cmd_calendar_sources(const CommandArgs&, CommandContext&) {
  return Reply::json(summaries_json(calendar_files()));
}

CommandResult cmd_calendar_add_source(const CommandArgs& args, CommandContext& ctx) {
  const std::string name = args.text("name");
  const std::string url = args.text("url");
  const std::string color = args.text("color");
  // The shared downloader and the clock go in with the source's name, URL and colour; on success
  // the new source's summary is answered.
  auto added = calendar_add_source(calendar_files(), feed_downloader(), *ctx.ports.clock, name, url, color);
  if (!added) return fail(added.error());
  return Reply::json(summary_json(*added));
}

CommandResult cmd_calendar_remove_source(const CommandArgs& args, CommandContext&) {
  if (Status removed = calendar_remove_source(calendar_files(), args.text("id")); !removed)
    return fail(removed.error());
  return Reply::null();
}

CommandResult cmd_calendar_toggle_source(const CommandArgs& args, CommandContext&) {
  const std::string id = args.text("id");
  const bool enabled = args.flag("enabled");
  if (Status toggled = calendar_toggle_source(calendar_files(), id, enabled); !toggled) return fail(toggled.error());
  return Reply::null();
}

CommandResult cmd_calendar_refresh(const CommandArgs&, CommandContext& ctx) {
  (void)refresh_all_calendar_sources(calendar_files(), feed_downloader(), *ctx.ports.clock);
  return Reply::json(summaries_json(calendar_files()));
}

CommandResult cmd_open_meeting(const CommandArgs& args, CommandContext& ctx) {
  const std::string url(ics::trim_unicode_space(args.text("url")));
  // Only a link that still has a meeting label after Unicode white space is trimmed is opened;
  // with no launcher the answer is false.
  if (!ics::meeting_link_label(url) || !ctx.ports.launcher) return Reply::boolean(false);
  return Reply::boolean(ctx.ports.launcher->open_with_shell_start(url));
}

}  // namespace quorvel
