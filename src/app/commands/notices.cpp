// Notices commands: the newest toasts, and taking them away one by one or all at once.
#include "app/commands/notices.hpp"

#include "common/files.hpp"
#include "notices/dismiss.hpp"
#include "notices/reader.hpp"

namespace quorvel {

CommandResult cmd_system_notices(const CommandArgs&, CommandContext& ctx) {
  auto temp = private_temp_dir();
  if (!temp) return Reply::json(Json::array());
  const NotificationCentre* centre = ctx.ports.notices.get();
  const NoticeFormat format = centre ? centre->notice_format() : NoticeFormat::kWindows;
  // Polled every few seconds: an unchanged database is neither copied nor opened again.
  static NoticeReader reader;
  return Reply::json(to_json(reader.read(notification_db_folder(centre), *temp / "quorvel-notices", format)));
}

CommandResult cmd_dismiss_system_notices(const CommandArgs& args, CommandContext& ctx) {
  if (Status removed = dismiss_system_notices(args.text_list("ids"), ctx.ports.notices); !removed)
    return fail(notice_removal_refusal(removed.error()));
  return Reply::null();
}

CommandResult cmd_clear_system_notices(const CommandArgs&, CommandContext& ctx) {
  if (Status removed = clear_system_notices(ctx.ports.notices); !removed)
    return fail(notice_removal_refusal(removed.error()));
  return Reply::null();
}

}  // namespace quorvel
