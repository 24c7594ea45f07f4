#pragma once
#include <system_error>

#include "common/files.hpp"

namespace quorvel {

template <class List>
void StoredList<List>::ensure_loaded() {
  if (copy_) return;
  const std::filesystem::path path = path_();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    copy_.emplace();
    return;
  }
  std::optional<List> parsed;
  if (auto text = read_file(path)) parsed = parse_(*text);
  if (parsed) {
    copy_ = std::move(parsed);
    return;
  }
  copy_.emplace();
  writable_ = move_file_aside(path);
}

template <class List>
Status StoredList<List>::write_file(const List& list) {
  return write_file_atomic(path_(), write_(list));
}

}  // namespace quorvel
