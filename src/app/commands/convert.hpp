#pragma once
#include "app/command.hpp"

namespace quorvel {

// Blocking bodies: the dispatcher runs them on the blocking pool.
CommandResult cmd_estimate_image(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_image_png(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_convert_image(const CommandArgs& args, CommandContext& ctx);
// "data": the standard Base64 of an image (the page's canvas as PNG); answers its WebP as raw
// bytes. The page's canvas cannot encode WebP in this webview.
CommandResult cmd_encode_webp(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel
