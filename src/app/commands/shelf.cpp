// File shelf commands: dragging items out of the notch and adding files through the dialog.
#include "app/commands/shelf.hpp"

#include "app/watchers.hpp"
#include "dragout/dragout.hpp"
#include "shelf/drop.hpp"
#include "shelf/file_picker.hpp"
#include "shelf/model_hub.hpp"

namespace quorvel {

namespace {

DragOutContext drag_context(CommandContext& ctx) {
  return {ctx.shared.drag_out_active, ctx.ports.loop,        ctx.ports.events,
          ctx.ports.window,           ctx.ports.drag_source, ctx.ports.image_worker};
}

}  // namespace

void register_notch_drag_drop(Ports& ports, Shared& shared, std::shared_ptr<NotchWindow> window) {
  if (!ports.file_drop || !ports.loop) return;
  (void)ports.loop->post([target = ports.file_drop, events = ports.events, window = std::move(window), &shared] {
    target->set_handler([events, window, &shared](const DragDropEvent& event) {
      on_notch_drag_drop(event, {shared.hovered, shared.files_hovering, shared.drag_out_active}, *events,
                         window.get());
      // Files over the notch give the whole window the pointer; once they have left or been
      // dropped, it takes the pointer over the notch alone again (nothing else would change it
      // back while the pointer stays away).
      if (window && !shared.files_hovering.load()) refresh_notch_areas(shared, *window);
    });
  });
}

CommandResult cmd_drag_out_state(const CommandArgs& args, CommandContext& ctx) {
  ctx.shared.drag_out_active.store(args.flag("active"));
  return Reply::null();
}

CommandResult cmd_drag_files_out(const CommandArgs& args, CommandContext& ctx) {
  return Reply::boolean(drag_files_out(args.text_list("paths"), drag_context(ctx)));
}

CommandResult cmd_drag_bytes_out(const CommandArgs& args, CommandContext& ctx) {
  const std::string name = args.text("name");
  const std::string data = args.text("data");
  return Reply::boolean(drag_bytes_out(name, data, drag_context(ctx)));
}

CommandResult cmd_pick_files(const CommandArgs&, CommandContext& ctx) {
  return Reply::json(pick_files_reply(pick_files_for_tray_blocking(ctx.ports.file_picker.get())));
}

CommandResult cmd_model_probe(const CommandArgs& args, CommandContext&) {
  const std::string url = args.text("url");
  const std::string range = args.text("range");
  auto reply = model_probe(url, range, model_hub_hosts());
  if (!reply) return fail(reply.error());
  return Reply::json(to_json(*reply));
}

CommandResult cmd_model_fetch(const CommandArgs& args, CommandContext&) {
  const std::string url = args.text("url");
  auto body = model_fetch(url, model_hub_hosts());
  if (!body) return fail(body.error());
  return Reply::bytes(std::move(*body));
}

}  // namespace quorvel
