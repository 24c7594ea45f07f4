#pragma once
// The tray icon with its menu, as a StatusNotifierItem (libayatana-appindicator). The menu is also
// exported over D-Bus (com.canonical.dbusmenu), so a panel, or a test, can open and click it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/setup.hpp"
#include "common/result.hpp"

namespace quorvel {

class Tray {
 public:
  // Main thread, GTK initialised. `icon_folder` is a private folder where the icon is kept as a
  // PNG for the panel to read (a themed icon stands in when it takes no file). `on_item` gets the
  // chosen item's id on the main thread.
  static Result<std::unique_ptr<Tray>> create(const std::filesystem::path& icon_folder, const TraySpec& spec,
                                              std::function<void(std::string_view id)> on_item);
  // Takes the icon off the panel.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
