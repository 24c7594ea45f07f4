#pragma once
#include "common/files.hpp"

namespace quorvel {

template <class List>
void StoredList<List>::sync_with_disk() {
  const std::filesystem::path path = path_();
  auto now = stamp_of(path);
  if (copy_ && now && *now == held_.stamp()) return;

  // A writer that holds the lock may have a temporary file open right now.
  if (!lock_->shut_out()) remove_stale_temp_files(path);
  held_.reset();
  clean_ = true;
  std::optional<List> parsed;
  if (now && !*now) {
    parsed.emplace();  // no file: an empty list
  } else if (held_.open(path)) {
    if (auto text = held_.read_all()) parsed = parse_(*text);
  }
  ++version_;
  if (parsed) {
    copy_ = std::move(parsed);
    writable_ = true;
  } else {
    copy_.emplace();
    clean_ = false;
    writable_ = move_file_aside(path);  // held_ stays empty: a file written after this is read
  }
  if (tidy_ && writable_ && !lock_->shut_out()) {
    List tidied = *copy_;
    if (tidy_(tidied)) (void)write_and_keep(std::move(tidied));
  }
}

template <class List>
Status StoredList<List>::write_and_keep(List next) {
  const std::filesystem::path path = path_();
  if (!writable_) return fail("the unreadable file " + path.string() + " could not be moved aside");
  if (Status written = write_file_atomic(path, write_(next)); !written) return written;
  copy_ = std::move(next);
  ++version_;
  held_.open(path);
  return {};
}

}  // namespace quorvel
