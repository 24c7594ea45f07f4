#include "shelf/file_picker.hpp"

#include "convert/unicode.hpp"
#include "platform/file_picker.hpp"

namespace quorvel {

std::optional<std::vector<std::string>> pick_files_for_tray_blocking(FilePicker* picker) {
  if (!picker) return std::nullopt;
  auto chosen = picker->pick_files(kFilePickerTitle);
  if (!chosen) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& raw : *chosen) {
    // The dialog hands exact file names, so nothing is trimmed: a name may end in a space.
    std::string text = lossy_utf8(raw);
    if (!text.empty()) paths.push_back(std::move(text));
  }
  return paths;
}

Json pick_files_reply(const std::optional<std::vector<std::string>>& paths) {
  Json list = Json::array();
  if (paths)
    for (const auto& p : *paths) list.push_back(p);
  return list;
}

}  // namespace quorvel
