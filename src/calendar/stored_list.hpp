#pragma once
// One JSON file of the data folder and this process's copy of it.
//
// Every access takes the file's FileLock (shared by the files that change together): threads of
// this process take turns, and changes also exclude other processes on the same data folder.
// The copy is compared with the file on disk at every access and read again when someone else
// replaced or changed it, so a change made elsewhere is never overwritten. A change is made on a
// scratch copy and becomes this process's copy only once the whole file is written; a failed
// write leaves both the file and the copy as they were and answers the reason.
//
// Reading never writes: a file that exists but cannot be read or parsed reads as an empty list and
// stays as it is until a change replaces it; that change first keeps it aside as
// "<name>.unreadable-<ms>" (or "-2", "-3"... after it when that name is taken: an older one kept
// aside is never replaced), so a damaged or hand-edited file is never silently lost. Temporary
// files that a writer killed midway left beside the file are removed by the next change.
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
#include "common/clock.hpp"
#include "common/result.hpp"

namespace quorvel {

// What `path` named, kept under "<name>.unreadable-<ms>" beside it before the file is replaced:
// a second name for it, or (where the file system has none, or for a folder) the file renamed.
struct KeptAside {
  std::filesystem::path path;
  std::filesystem::path aside;
  bool renamed = false;
  // Takes it back when the replacement failed: the file is where it was, under its one name.
  void undo() const;
};
// Nothing when nothing is there any more to keep. `now_ms` names the copy; a name already taken
// (an older copy, or anything else) is passed over, never replaced.
Result<std::optional<KeptAside>> keep_file_aside(const std::filesystem::path& path, std::uint64_t now_ms);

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

// A file's next content, written and flushed beside it under a temporary name (".<name>.tmp<n>",
// mode 0600) but not yet in place, so that several files can be written before any of them
// changes. Removes its temporary file unless it was put in place.
class StagedFile {
 public:
  static Result<StagedFile> write(const std::filesystem::path& path, std::string_view bytes);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
  // A second name for what `path` holds now (a hard link, or a copy of `bytes` where the file
  // system has no links), under a temporary name beside it; put_in_place() then puts that version
  // back. Nothing when no file is there.
  static Result<std::optional<StagedFile>> keep_current(const std::filesystem::path& path,
                                                        const std::function<std::optional<std::string>()>& bytes);
  // Replaces the file with the staged content (one rename) and flushes the folder.
  Status put_in_place();

 private:
  StagedFile(std::filesystem::path path, std::filesystem::path temp) : path_(std::move(path)), temp_(std::move(temp)) {}
  std::filesystem::path path_;
  std::filesystem::path temp_;  // empty once put in place or moved from
};

// A file that a commit put in place, with what it replaced: a change of several files takes the
// first ones back with it when a later one cannot be put in place. Dropping it keeps the change.
class Replacement {
 public:
  Replacement(Replacement&&) noexcept = default;
  Replacement& operator=(Replacement&&) = delete;
  // Puts the replaced version back under the name (an unreadable one kept aside goes back to its
  // place), or removes the new file when there was none.
  Status undo();

 private:
  template <class List>
  friend class StoredList;
  Replacement(std::filesystem::path path, bool undoable) : path_(std::move(path)), undoable_(undoable) {}
  std::filesystem::path path_;
  bool undoable_;
  std::optional<StagedFile> previous_;  // a second name of the replaced version
  std::optional<KeptAside> kept_;       // the replaced version when it was unreadable
};

template <class List>
class StoredList {
 public:
  using Parser = std::function<std::optional<List>(std::string_view text)>;
  using Writer = std::function<std::string(const List&)>;
  using PathFn = std::function<std::filesystem::path()>;
  // Runs on a list just read from disk, under the lock, and may correct it. The correction is
  // this process's copy only; the file gets it with the next change.
  using Tidy = std::function<void(List&)>;

  // `clock` names what an unreadable file is kept aside as.
  StoredList(PathFn path, std::shared_ptr<FileLock> lock, Parser parse, Writer write, Tidy tidy = {},
             const Clock& clock = system_clock())
      : path_(std::move(path)),
        lock_(std::move(lock)),
        parse_(std::move(parse)),
        write_(std::move(write)),
        tidy_(std::move(tidy)),
        clock_(clock) {}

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
    auto current = begin_change();
    if (!current) return fail(current.error());
    List next = std::move(*current);
    if constexpr (std::is_same_v<std::invoke_result_t<Change, List&>, Status>) {
      if (Status allowed = change(next); !allowed) return allowed;
    } else {
      change(next);
    }
    auto staged = stage(next);
    if (!staged) return fail(staged.error());
    auto put = commit(std::move(*staged), std::move(next));
    if (!put) return fail(put.error());
    return {};
  }

  // The steps of update(), for a change of several lists that share one lock, each written before
  // any is put in place. The caller holds the lock (lock()) from begin_change() to commit() or
  // undo().
  //   begin_change: the list as it is on disk now; refused when another process kept the lock.
  //   stage:        `next` written beside the file; nothing changed yet.
  //   commit:       an unreadable file kept aside, the staged one put in place, `next` adopted;
  //                 with `undoable`, the replaced version is kept until the Replacement goes.
  //   undo:         the replaced version back in place; this process's copy is read again.
  Result<List> begin_change();
  Result<StagedFile> stage(const List& next) { return StagedFile::write(path_(), write_(next)); }
  Result<Replacement> commit(StagedFile staged, List next, bool undoable = false);
  Status undo(Replacement& replacement);

  // A number that changes whenever this process's copy does (read again from disk or written);
  // looks at the file first. Thread-safe.
  std::uint64_t version() {
    ReadGuard guard(*lock_);
    sync_with_disk();
    return version_;
  }

  // True when the file is missing or was read as valid; false while an unreadable one is there.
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

  PathFn path_;
  std::shared_ptr<FileLock> lock_;
  Parser parse_;
  Writer write_;
  Tidy tidy_;
  const Clock& clock_;
  std::optional<List> copy_;
  HeldFile held_;  // the version of the file the copy stands for (none when it was missing)
  bool clean_ = true;
  std::uint64_t version_ = 0;
};

}  // namespace quorvel

#include "calendar/stored_list_impl.hpp"
