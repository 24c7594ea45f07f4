#include "app/commands/update.hpp"

#include "update/update.hpp"

namespace quorvel {

CommandResult cmd_check_update(const CommandArgs&, CommandContext&) {
  auto base = update_base_url();
  // No request, and no client, while no update host is configured.
  if (!base) return Reply::json(update_info_json(UpdateInfo{}));
  return Reply::json(update_info_json(check_update(base, update_http_client())));
}

}  // namespace quorvel
