#pragma once
// Filling the file shelf from the system's file dialog.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace quorvel {

class FilePicker;

inline constexpr const char* kFilePickerTitle = "Add to File Tray";

// The chosen paths as text, in the dialog's order, empty ones left out; nullopt when no dialog
// could be shown (no picker, or it failed to open).
std::optional<std::vector<std::string>> pick_files_for_tray_blocking(FilePicker* picker);

// The answer of `pick_files`: the paths, or [] on any failure.
Json pick_files_reply(const std::optional<std::vector<std::string>>& paths);

}  // namespace quorvel
