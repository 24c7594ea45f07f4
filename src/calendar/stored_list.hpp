#pragma once
// One JSON file of the data folder and its process-wide copy. The file is read once; after that
// the copy answers every read, and every change goes through update(), which holds the lock
// across read, change and write so two writers never undo each other's changes.
// A file that exists but cannot be read or parsed is moved aside before anything is written, so
// a damaged or hand-edited file is never silently replaced.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace quorvel {

// Renames `path` to "<name>.unreadable-<ms>" beside it; false when that failed.
bool move_file_aside(const std::filesystem::path& path);

template <class List>
class StoredList {
 public:
  using Parser = std::function<std::optional<List>(std::string_view text)>;
  using Writer = std::function<std::string(const List&)>;
  using PathFn = std::function<std::filesystem::path()>;

  StoredList(PathFn path, Parser parse, Writer write)
      : path_(std::move(path)), parse_(std::move(parse)), write_(std::move(write)) {}

  // A copy of the list; the first call of the process reads the file. Thread-safe.
  List load() {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    return *copy_;
  }

  // Replaces the list and rewrites the file. Thread-safe.
  Status save(List list) {
    return update([&](List& current) { current = std::move(list); });
  }

  // Runs `change` on the list and writes the result, all under the lock. Thread-safe; `change`
  // must not call back into this list.
  template <class Change>
  Status update(Change&& change) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    change(*copy_);
    if (!writable_) return fail("the unreadable file " + path_().string() + " could not be moved aside");
    return write_file(*copy_);
  }

 private:
  void ensure_loaded();
  Status write_file(const List& list);

  PathFn path_;
  Parser parse_;
  Writer write_;
  std::mutex mutex_;
  std::optional<List> copy_;
  bool writable_ = true;
};

}  // namespace quorvel

#include "calendar/stored_list_impl.hpp"
