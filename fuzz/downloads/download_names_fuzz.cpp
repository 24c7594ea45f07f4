// A download's name comes from the page and the download folder from the user's user-dirs file:
// any bytes. The name made safe never leaves the folder or hides the file, whatever came in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "downloads/download_folder.hpp"
#include "downloads/save_download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = quorvel::safe_download_name(text);
  if (name.empty() || name.size() > 240 || name.front() == '.' || name.front() == ' ' || name.back() == '.') __builtin_trap();
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  if (quorvel::numbered_download_name(name, 9999).size() > 255) __builtin_trap();
  // No C1 control and no bidirectional control that could show another name than the file's.
  for (const std::string_view hidden : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
                                        "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"})
    if (name.find(hidden) != std::string::npos) __builtin_trap();
  for (std::size_t i = 0; i + 1 < name.size(); ++i)
    if (static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F)
      __builtin_trap();

  const auto folder = quorvel::user_dirs_download_dir(text, "/home/u");
  if (folder && !folder->is_absolute()) __builtin_trap();
  return 0;
}
