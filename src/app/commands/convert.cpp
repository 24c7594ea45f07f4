// Image commands of the file shelf. Each body is blocking work: it runs its job in the image
// worker and waits for it.
#include "app/commands/convert.hpp"

#include "convert/image_jobs.hpp"

namespace quorvel {

namespace {

// Refused rather than done here: the program never decodes an image itself.
Result<ImageWorker*> worker(CommandContext& ctx) {
  if (!ctx.ports.image_worker) return fail("the image worker is not available");
  return ctx.ports.image_worker.get();
}

}  // namespace

CommandResult cmd_estimate_image(const CommandArgs& args, CommandContext& ctx) {
  const std::string path = args.text("path");
  auto images = worker(ctx);
  if (!images) return fail(images.error());
  auto estimate = estimate_image(**images, path);
  if (!estimate) return fail(estimate.error());
  return Reply::json(to_json(*estimate));
}

CommandResult cmd_image_png(const CommandArgs& args, CommandContext& ctx) {
  const std::string path = args.text("path");
  auto images = worker(ctx);
  if (!images) return fail(images.error());
  // Base64 needs no escaping: the reply's JSON string is the text in quotes, made where the
  // worker's text arrives. Through a JSON value the text would be copied once more.
  auto text = image_png(**images, path, "\"", "\"");
  if (!text) return fail(text.error());
  return Reply{Reply::Kind::JsonText, std::move(*text)};
}

CommandResult cmd_convert_image(const CommandArgs& args, CommandContext& ctx) {
  const std::string path = args.text("path");
  const std::string format = args.text("format");
  auto images = worker(ctx);
  if (!images) return fail(images.error());
  auto written = convert_image(**images, path, format);
  if (!written) return fail(written.error());
  return Reply::json(Json(std::move(*written)));
}

CommandResult cmd_encode_webp(const CommandArgs& args, CommandContext& ctx) {
  // Read where the call holds it: a copy would hold the text twice.
  const JsonIn& data = args.record("data");
  if (!data.is_string()) args.refuse("data", invalid_type_reason(data, "a string"));
  auto images = worker(ctx);
  if (!images) return fail(images.error());
  auto webp = page_webp(**images, data.get_ref<const std::string&>());
  if (!webp) return fail(webp.error());
  return Reply::bytes(std::move(*webp));
}

}  // namespace quorvel
