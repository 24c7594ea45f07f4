#pragma once
// The setup step's view of the GTK shell: the notch window, the default icon, the primary monitor,
// and the tray, whose menu events it routes to the tray menu handler.
#include <filesystem>
#include <functional>
#include <memory>

#include "app/setup.hpp"
#include "app/shared.hpp"
#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace quorvel {

class ShellSetupHost final : public SetupShell {
 public:
  // `icon_folder`: a private folder for the tray icon's file. `restore_dimmed_displays` runs when
  // the user quits, before the loop is asked to end. Main thread; outlives the shell's loop.
  ShellSetupHost(Shell& shell, std::shared_ptr<Shared> shared, std::filesystem::path icon_folder,
                 std::function<void()> restore_dimmed_displays);
  ~ShellSetupHost() override;

  std::shared_ptr<NotchWindow> notch_window() override;
  const IconPixels* default_icon() override;
  Status create_tray(const TraySpec& tray) override;

  // The shell's clean-up before exit when the loop cannot take the request: the tray icon goes,
  // the window hides, and the process ends with status 0.
  [[noreturn]] void exit_now();

 private:
  Shell& shell_;
  std::shared_ptr<Shared> shared_;
  std::filesystem::path icon_folder_;
  std::function<void()> restore_dimmed_displays_;
  std::unique_ptr<Tray> tray_;
};

}  // namespace quorvel
