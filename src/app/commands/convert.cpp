// Image commands of the file shelf. Each body is blocking work (decode, encode, write).
#include "app/commands/convert.hpp"

#include "convert/convert.hpp"

namespace quorvel {

CommandResult cmd_estimate_image(const CommandArgs& args, CommandContext&) {
  const std::string path = args.text("path");
  auto estimate = estimate_image_blocking(path);
  if (!estimate) return fail(estimate.error());
  return Reply::json(to_json(*estimate));
}

CommandResult cmd_image_png(const CommandArgs& args, CommandContext&) {
  const std::string path = args.text("path");
  // Base64 needs no escaping: the reply's JSON string is the text in quotes, made as it is
  // encoded. Through a JSON value the text would be copied once more.
  auto text = image_png_blocking(path, "\"", "\"");
  if (!text) return fail(text.error());
  return Reply{Reply::Kind::JsonText, std::move(*text)};
}

CommandResult cmd_convert_image(const CommandArgs& args, CommandContext&) {
  const std::string path = args.text("path");
  const std::string format = args.text("format");
  auto written = convert_image_blocking(path, format);
  if (!written) return fail(written.error());
  return Reply::json(Json(std::move(*written)));
}

CommandResult cmd_encode_webp(const CommandArgs& args, CommandContext&) {
  // Read where the call holds it: a copy would hold the text twice.
  const JsonIn& data = args.record("data");
  if (!data.is_string()) args.refuse("data", invalid_type_reason(data, "a string"));
  auto webp = page_webp_blocking(data.get_ref<const std::string&>());
  if (!webp) return fail(webp.error());
  return Reply::bytes(std::move(*webp));
}

}  // namespace quorvel
