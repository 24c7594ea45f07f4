// A download's name comes from the page and the download folder from the user's user-dirs file:
// any bytes. The name made safe never leaves the folder or hides the file, whatever came in.
#include <cstddef>
#include <cstdint>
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

  const auto folder = quorvel::user_dirs_download_dir(text, "/home/u");
  if (folder && !folder->is_absolute()) __builtin_trap();
  return 0;
}
