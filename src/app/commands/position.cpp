#include "app/commands/position.hpp"

#include "app/keyboard_return.hpp"
#include "app/placement.hpp"
#include "app/watchers.hpp"
#include "position/drag.hpp"
#include "position/prefs.hpp"

#include <optional>
#include <string>

namespace quorvel {
namespace {

// The outline sent as `<prefix>Width`, `<prefix>Height`, `<prefix>RadiusTopLeft`... and
// `<prefix>Shoulder`; nullopt without its width and height.
std::optional<NotchOutline::Extent> extent_arg(const CommandArgs& args, const std::string& prefix) {
  const std::optional<double> width = args.opt_number(prefix + "Width");
  const std::optional<double> height = args.opt_number(prefix + "Height");
  if (!width || !height) return std::nullopt;
  NotchOutline::Extent extent{*width, *height};
  const char* const corners[] = {"RadiusTopLeft", "RadiusTopRight", "RadiusBottomRight", "RadiusBottomLeft"};
  for (std::size_t i = 0; i < 4; ++i) extent.radii[i] = args.opt_number(prefix + corners[i]).value_or(0);
  extent.shoulder = args.opt_number(prefix + "Shoulder").value_or(0);
  return extent;
}

Reply placement_status(CommandContext& ctx) {
  std::unique_ptr<PlacementWindow> window = direct_placement_window(ctx.ports.window);
  PlacementTick tick{ctx.ports, ctx.shared, window.get(), this_thread_probes(ctx.ports)};
  return Reply::json(serialize_dock_state(apply_placement_and_get_status(tick)));
}

}  // namespace

CommandResult cmd_set_hit_rect(const CommandArgs& args, CommandContext& ctx) {
  const double width = args.number("width");
  const double height = args.number("height");
  // The outline the page draws, when it tells it; a square notch otherwise.
  NotchOutline outline;
  const char* const radii[] = {"radiusTopLeft", "radiusTopRight", "radiusBottomRight", "radiusBottomLeft"};
  for (std::size_t i = 0; i < 4; ++i) outline.radii[i] = args.opt_number(radii[i]).value_or(0);
  outline.shoulder = args.opt_number("shoulder").value_or(0);
  // What may still be on the screen, when it is more than what is drawn now, and what is on it for
  // sure, when it is less (see NotchOutline).
  outline.reach = extent_arg(args, "reach");
  outline.shown = extent_arg(args, "shown");
  const HitSize before = ctx.shared.hit_size.get();
  ctx.shared.hit_size.set({width, height});
  ctx.shared.notch_outline.set(outline);
  if (ctx.ports.window) {
    refresh_notch_areas(ctx.shared, *ctx.ports.window);
    ctx.ports.window->page_reported();
    ctx.ports.window->notch_reported(!outline.shown || (outline.shown->width == width && outline.shown->height == height));
  }
  // A click into the panel gave the notch the keyboard; with the panel gone it is the user's again.
  if (ctx.ports.keyboard) ctx.ports.keyboard->size_reported(before, {width, height});
  return Reply::null();
}

CommandResult cmd_notch_opening(const CommandArgs& args, CommandContext& ctx) {
  std::optional<LogicalBox> pill;
  if (args.opt_number("left") || args.opt_number("top") || args.opt_number("right") || args.opt_number("bottom"))
    pill = LogicalBox{args.number("left"), args.number("top"), args.number("right"), args.number("bottom")};
  if (ctx.ports.window) ctx.ports.window->set_opening(pill);
  return Reply::null();
}

CommandResult cmd_set_position_prefs(const CommandArgs& args, CommandContext& ctx) {
  Result<PositionPrefs> prefs = decode_position_prefs(args.record("prefs"), describe_json_value);
  if (!prefs) args.refuse("prefs", prefs.error());
  ctx.shared.position_prefs.set(*prefs);
  ctx.shared.last_dock_change.set(ctx.ports.clock->monotonic());
  // The page sends its preferences when it loads, so a drag whose end never came (the page was
  // reloaded mid-drag) ends here instead of pinning the notch for the rest of the run.
  ctx.shared.dock_dragging.store(false);
  return placement_status(ctx);
}

CommandResult cmd_dock_drag_start(const CommandArgs&, CommandContext& ctx) {
  if (ctx.shared.position_prefs.get().snap_when_dragged) ctx.shared.dock_dragging.store(true);
  return Reply::null();
}

CommandResult cmd_dock_drag_update(const CommandArgs&, CommandContext& ctx) {
  if (!ctx.shared.dock_dragging.load()) return Reply::null();
  PlacementProbes& probes = this_thread_probes(ctx.ports);
  const std::optional<PointerState> pointer = probes.displays ? probes.displays->pointer() : std::nullopt;
  if (pointer) {
    ctx.shared.current_dock.set(drag_dock_at(pointer->x, pointer->y, probes.displays->layout()));
  }
  return placement_status(ctx);
}

CommandResult cmd_dock_drag_end(const CommandArgs&, CommandContext& ctx) {
  end_dock_drag(ctx.shared, ctx.ports.clock->monotonic());
  if (ctx.ports.keyboard) ctx.ports.keyboard->drag_ended();
  return placement_status(ctx);
}

void follow_press_drag(Ports& ports, Shared& shared, NotchWindow::PressDrag step, std::int32_t x, std::int32_t y) {
  using Step = NotchWindow::PressDrag;
  if (step == Step::Began && shared.position_prefs.get().snap_when_dragged) shared.dock_dragging.store(true);
  // Not allowed (the position is locked), or ended already: the hover watcher ends a drag whose
  // button it saw come up before the window heard of the release.
  if (!shared.dock_dragging.load()) return;
  PlacementProbes& probes = this_thread_probes(ports);
  const Dock before = shared.current_dock.get();
  if (probes.displays) shared.current_dock.set(drag_dock_at(x, y, probes.displays->layout()));
  // The window moves only when the dock changes: a move within the same dock asks nothing more.
  if (step == Step::Moved && shared.current_dock.get() == before) return;
  if (step == Step::Ended) {
    end_dock_drag(shared, ports.clock->monotonic());
    if (ports.keyboard) ports.keyboard->drag_ended();
  }
  std::unique_ptr<PlacementWindow> window = direct_placement_window(ports.window);
  PlacementTick tick{ports, shared, window.get(), probes};
  (void)apply_placement_and_get_status(tick);
  if (step == Step::Ended && ports.events)
    (void)ports.events->emit("dock-dragged", Json(dock_name(shared.current_dock.get())));
}

void register_press_drag(const Ports& ports, std::shared_ptr<Shared> shared) {
  if (!ports.window) return;
  // The window keeps the handler: it holds the window weakly, not through the ports.
  Ports rest = ports;
  rest.window.reset();
  ports.window->on_press_drag([rest, weak = std::weak_ptr<NotchWindow>(ports.window), shared = std::move(shared)](
                                  NotchWindow::PressDrag step, std::int32_t x, std::int32_t y) {
    Ports now = rest;
    now.window = weak.lock();
    if (now.window) follow_press_drag(now, *shared, step, x, y);
  });
}

}  // namespace quorvel
