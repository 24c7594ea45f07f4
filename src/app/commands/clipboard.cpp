// Clipboard commands over the process-wide history.
#include "app/commands/clipboard.hpp"

#include "clipboard/history.hpp"
#include "platform/clipboard.hpp"

namespace quorvel {

namespace {

// Stands in when the shell gave no clipboard: it holds nothing and takes nothing.
class NoClipboard final : public Clipboard {
 public:
  std::optional<std::string> read_text() override { return std::nullopt; }
  bool write_text(std::string_view) override { return false; }
};

Clipboard& clipboard_of(CommandContext& ctx) {
  static NoClipboard none;
  return ctx.ports.clipboard ? *ctx.ports.clipboard : static_cast<Clipboard&>(none);
}

}  // namespace

CommandResult cmd_clipboard_history(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(clipboard_history(clipboard_of(ctx), process_clipboard_history(), *ctx.ports.clock));
}

CommandResult cmd_clipboard_write(const CommandArgs& args, CommandContext& ctx) {
  const std::string text = args.text("text");
  return Reply::boolean(clipboard_write(clipboard_of(ctx), process_clipboard_history(), *ctx.ports.clock, text));
}

}  // namespace quorvel
