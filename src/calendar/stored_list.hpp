#pragma once
// One JSON file of the data folder and this process's copy of it.
//
// Every access takes the file's FileLock (shared by the files that change together), so threads
// of this process and other processes on the same data folder take turns. Under the lock the
// copy is compared with the file on disk and read again when someone else replaced or changed
// it, so a change made elsewhere is never overwritten. A change is made on a scratch copy and
// becomes this process's copy only once the whole file is written; a failed write leaves both
// the file and the copy as they were and answers the reason.
//
// A file that exists but cannot be read or parsed is moved aside before anything is written, so
// a damaged or hand-edited file is never silently replaced. Temporary files that a writer killed
// midway left beside the file are removed when the file is read.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "calendar/file_lock.hpp"
#include "common/result.hpp"

namespace quorvel {

// Renames `path` to "<name>.unreadable-<ms>" beside it; false when that failed (and the file is
// still there).
bool move_file_aside(const std::filesystem::path& path);

// Removes the ".<name>.tmp<digits>" files that an interrupted write of `path` left in its folder.
void remove_stale_temp_files(const std::filesystem::path& path);

// What identifies one version of a file on disk.
struct StoredFileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const StoredFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// An open file kept so that its inode cannot be reused by another file while it is compared.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { reset(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // Opens `path` and records its stamp; false when it cannot be opened.
  bool open(const std::filesystem::path& path);
  // Reads the whole held file from its start.
  std::optional<std::string> read_all() const;
  void reset();
  const std::optional<StoredFileStamp>& stamp() const { return stamp_; }

 private:
  int fd_ = -1;
  std::optional<StoredFileStamp> stamp_;
};

// The stamp of what `path` names now; nothing when it does not exist; an error when it cannot be
// inspected.
Result<std::optional<StoredFileStamp>> stamp_of(const std::filesystem::path& path);

template <class List>
class StoredList {
 public:
  using Parser = std::function<std::optional<List>(std::string_view text)>;
  using Writer = std::function<std::string(const List&)>;
  using PathFn = std::function<std::filesystem::path()>;
  // Runs on a list just read from disk, under the lock; true when it changed the list, which is
  // then written back (a failure to write it back is ignored).
  using Tidy = std::function<bool(List&)>;

  StoredList(PathFn path, std::shared_ptr<FileLock> lock, Parser parse, Writer write, Tidy tidy = {})
      : path_(std::move(path)),
        lock_(std::move(lock)),
        parse_(std::move(parse)),
        write_(std::move(write)),
        tidy_(std::move(tidy)) {}

  // A copy of the list as it is on disk now. Thread-safe.
  List load() {
    ReadGuard guard(*lock_);
    sync_with_disk();
    return *copy_;
  }

  // Runs `read` on the list as it is on disk now, without copying it; `read` must not keep a
  // reference to it. Thread-safe.
  template <class Read>
  decltype(auto) view(Read&& read) {
    ReadGuard guard(*lock_);
    sync_with_disk();
    return read(static_cast<const List&>(*copy_));
  }

  // Replaces the list and rewrites the file. Thread-safe.
  Status save(List list) {
    return update([&](List& current) { current = std::move(list); });
  }

  // Runs `change` on a copy of the list as it is on disk now and writes the result, all under the
  // lock; the result becomes this process's list only once the file is written. `change` may
  // answer a Status: a refusal is passed on and nothing is written. Thread-safe; `change` may use
  // the other lists under the same lock, but not this one.
  template <class Change>
  Status update(Change&& change) {
    std::lock_guard guard(*lock_);
    if (lock_->shut_out()) return fail("another process keeps " + path_().filename().string() + " locked");
    sync_with_disk();
    List next = *copy_;
    if constexpr (std::is_same_v<std::invoke_result_t<Change, List&>, Status>) {
      if (Status allowed = change(next); !allowed) return allowed;
    } else {
      change(next);
    }
    return write_and_keep(std::move(next));
  }

  // A number that changes whenever this process's copy does (read again from disk or written);
  // looks at the file first. Thread-safe.
  std::uint64_t version() {
    ReadGuard guard(*lock_);
    sync_with_disk();
    return version_;
  }

  // True when the file was missing or read as valid the last time it was read.
  bool read_cleanly() {
    ReadGuard guard(*lock_);
    sync_with_disk();
    return clean_;
  }

 private:
  struct ReadGuard {
    explicit ReadGuard(FileLock& l) : lock(l) { lock.lock_for_reading(); }
    ~ReadGuard() { lock.unlock(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    FileLock& lock;
  };

  void sync_with_disk();
  Status write_and_keep(List next);

  PathFn path_;
  std::shared_ptr<FileLock> lock_;
  Parser parse_;
  Writer write_;
  Tidy tidy_;
  std::optional<List> copy_;
  HeldFile held_;       // the version of the file the copy matches (none when it was missing)
  bool clean_ = true;
  bool writable_ = true;
  std::uint64_t version_ = 0;
};

}  // namespace quorvel

#include "calendar/stored_list_impl.hpp"
