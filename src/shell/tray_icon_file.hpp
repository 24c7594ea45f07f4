#pragma once
// Where the tray's panel finds the icon: a PNG file the program puts in a private folder, or,
// when that folder takes no file (full, read-only), an icon of the desktop's theme. The tray is
// how the user reaches the notch, so a file that cannot be written never costs it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct TrayIconSource {
  std::optional<std::filesystem::path> folder;  // holds <name>.png; none: a themed icon
  std::string name;
};

// An icon every icon theme has (freedesktop naming), for when the program's own cannot be placed.
inline constexpr std::string_view kFallbackTrayIconName = "application-x-executable";

// Places `png` as folder/<name>.png: a file that holds exactly these bytes already is used as it
// is (nothing is written, so a full folder still works from the second start on), any other is
// replaced atomically. When that fails, the themed fallback. Main thread; never blocks on a FIFO
// or a device at that name.
TrayIconSource place_tray_icon(const std::filesystem::path& folder, std::string_view name, std::string_view png);

}  // namespace quorvel
