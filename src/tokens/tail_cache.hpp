#pragma once
// What the log readers got from each file, kept between collections. A file whose size,
// modification time and inode are unchanged is not read again; a file that only grew, and whose
// read window still starts at its first byte, is read from the start of its last unfinished
// line. The result is the one a fresh read of the file's tail would give.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quorvel {

// Identity and state of a file as its metadata tells them.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Through links; nullopt when the metadata cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

namespace tail_cache_detail {

// The bytes [from, to) of an open file (fewer on a read error or at an early end).
std::string read_range(int fd, std::uint64_t from, std::uint64_t to);
// Opens for reading and gives the descriptor with its stamp; -1 when that fails.
int open_with_stamp(const std::filesystem::path& path, FileStamp& stamp);
void close_file(int fd);
// The JSON lines of `text` (the line rules of `for_each_json_line`) handed to `visit`.
void visit_lines(std::string_view text, const std::function<void(const JsonIn&)>& visit);
bool valid_utf8(std::string_view text);

}  // namespace tail_cache_detail

// `Acc` is what a reader keeps of one file: default-constructible and copyable; `add` folds one
// JSON line into it. Not thread-safe: one collection at a time.
template <class Acc>
class TailCache {
 public:
  using Add = std::function<void(Acc&, const JsonIn&)>;

  explicit TailCache(Add add) : add_(std::move(add)) {}

  // Starts a collection: files not read before `end_collection` are forgotten then.
  void begin_collection() {
    for (auto& [path, entry] : entries_) entry.seen = false;
  }
  void end_collection() { std::erase_if(entries_, [](const auto& item) { return !item.second.seen; }); }

  // What the lines of the file's last `tail` bytes give; an empty `Acc` when the file cannot be
  // read or that tail is not valid UTF-8. `stamp` is the file's metadata as just read.
  const Acc& read(const std::filesystem::path& path, const FileStamp& stamp, std::uint64_t tail) {
    Entry& entry = entries_[path.string()];
    entry.seen = true;
    if (entry.known && entry.stamp == stamp && entry.tail == tail) return entry.result;
    FileStamp now;
    const int fd = tail_cache_detail::open_with_stamp(path, now);
    if (fd < 0) {
      entry = Entry{};
      entry.seen = true;
      return entry.result;
    }
    if (!(entry.known && grew_within_window(entry, now, tail) && append(fd, entry, now))) read_whole(fd, entry, now, tail);
    tail_cache_detail::close_file(fd);
    return entry.result;
  }

  // Files read in full (not from where they were left) since the cache was made.
  std::uint64_t whole_reads() const { return whole_reads_; }

 private:
  static constexpr std::size_t kAnchor = 64;

  struct Entry {
    bool known = false;
    bool seen = false;
    bool valid = false;
    FileStamp stamp;
    std::uint64_t tail = 0;
    std::uint64_t start = 0;   // first byte of the window
    std::uint64_t resume = 0;  // first byte after the window's last complete line
    std::string anchor;        // the bytes just before `resume`, to notice a rewrite
    Acc done;                  // the complete lines before `resume`
    Acc result;                // `done` with the unfinished last line
  };

  static bool grew_within_window(const Entry& e, const FileStamp& now, std::uint64_t tail) {
    return e.valid && e.tail == tail && e.start == 0 && now.device == e.stamp.device && now.inode == e.stamp.inode &&
           now.size > e.stamp.size && now.size <= tail;
  }

  // Folds the complete lines of `text` (which starts at `offset`) into `e.done` and the rest into
  // `e.result`, and moves `resume` and `anchor` past the last complete line.
  void take(Entry& e, std::string_view text, std::uint64_t offset) {
    const auto last = text.rfind('\n');
    const std::string_view complete = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
    const std::string_view rest = text.substr(complete.size());
    tail_cache_detail::visit_lines(complete, [&](const JsonIn& line) { add_(e.done, line); });
    e.result = e.done;
    tail_cache_detail::visit_lines(rest, [&](const JsonIn& line) { add_(e.result, line); });
    if (!complete.empty()) {
      e.resume = offset + complete.size();
      const std::size_t keep = std::min(kAnchor, complete.size());
      e.anchor.assign(complete.substr(complete.size() - keep));
    }
  }

  // Reads what was appended after `resume`; false when the bytes before it changed (the file was
  // rewritten), so the caller reads the whole tail instead.
  bool append(int fd, Entry& e, const FileStamp& now) {
    const std::uint64_t from = e.resume - e.anchor.size();
    const std::string bytes = tail_cache_detail::read_range(fd, from, now.size);
    if (bytes.size() < e.anchor.size() || std::string_view(bytes).substr(0, e.anchor.size()) != e.anchor) return false;
    const std::string_view added = std::string_view(bytes).substr(e.anchor.size());
    e.stamp = now;
    if (!tail_cache_detail::valid_utf8(added)) {
      // The whole tail is invalid now, as a fresh read would find: it gives nothing.
      e.valid = false;
      e.done = Acc{};
      e.result = Acc{};
      return true;
    }
    take(e, added, e.resume);
    return true;
  }

  void read_whole(int fd, Entry& e, const FileStamp& now, std::uint64_t tail) {
    ++whole_reads_;
    e = Entry{};
    e.known = e.seen = true;
    e.stamp = now;
    e.tail = tail;
    e.start = now.size > tail ? now.size - tail : 0;
    e.resume = e.start;
    const std::string text = tail_cache_detail::read_range(fd, e.start, now.size);
    e.valid = tail_cache_detail::valid_utf8(text);
    if (e.valid) take(e, text, e.start);
  }

  Add add_;
  std::map<std::string, Entry> entries_;
  std::uint64_t whole_reads_ = 0;
};

}  // namespace quorvel
