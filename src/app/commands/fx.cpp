/*
 * Answers exchange rates as JSON, using the process's rates cache, the rates base URL and the
 * clock.
 */
#include "app/commands/fx.hpp"

#include "fx/rates.hpp"

namespace quorvel {

CommandResult cmd_exchange_rates(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(rates_report_json(exchange_rates(rates_cache(), *ctx.ports.clock, rates_base_url())));
}

}  // namespace quorvel
