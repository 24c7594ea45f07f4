#include "shell/shell.hpp"

#include "shell/gtk_handles.hpp"

namespace quorvel {

struct Shell::Impl {};

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

Result<std::unique_ptr<Shell>> Shell::create(ShellOptions) { return fail("The shell is not available yet."); }
std::shared_ptr<EventLoop> Shell::event_loop() const { return nullptr; }
std::shared_ptr<EventSink> Shell::events() const { return nullptr; }
std::shared_ptr<NotchWindow> Shell::notch_window() const { return nullptr; }
void Shell::set_command_handler(CommandHandler) {}
void Shell::set_command_handler(Dispatcher&) {}
void Shell::set_setup(SetupStep) {}
Result<int> Shell::run() { return 0; }
bool Shell::request_exit(int) { return false; }

GtkWindow* shell_gtk_window(const Shell&) { return nullptr; }
WebKitWebView* shell_web_view(const Shell&) { return nullptr; }

const AssetTable& embedded_ui_assets() {
  static const AssetTable empty{};
  return empty;
}

}  // namespace quorvel
