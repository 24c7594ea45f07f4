/*
 * Finds other applications' data under the home and config folders and reads it without writing to
 * it. SQLite databases are opened read-only once the file and its companion files pass a type
 * check. Log files are found by a folder walk that stops at a file limit or a deadline, and only
 * their tails are read, through the tail-cache helpers. JSON lines from those tails are turned
 * into day keys and model names. The walk passes one Walk record down its recursion, so the set of
 * visited folders, the results and the limit hold for the whole tree. Modification times travel as
 * nanoseconds from file_modified_ns into within_days and day_of_ns, and format_utc_day turns them
 * into day keys.
 */
#include "tokens/local_data.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "common/http.hpp"
#include "common/json_read.hpp"
#include "convert/unicode.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// An unset variable and one set to the empty string both give nullopt, so callers fall through to
// their next source.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Only A to Z are folded; bytes above 127 pass unchanged, so non-ASCII names are compared byte for
// byte.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size check must come first, because this form of std::equal reads b only as far as a's
  // length.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// SQLite reads '?' and '#' in a URI file name as the start of its query or fragment and '%' as an
// escape, so those are escaped to keep the whole path a path.
std::string read_only_uri(const fs::path& path) {
  std::string uri = "file:";
  for (char c : path.string()) {
    switch (c) {
      // Backslashes become forward slashes, the separator a URI path uses.
      case '\\': uri += '/'; break;
      case '?': uri += "%3F"; break;
      case '#': uri += "%23"; break;
      case '%': uri += "%25"; break;
      default: uri += c;
    }
  }
  // mode=ro makes SQLite refuse writes even on a writable file; it is read only because the open
  // passes SQLITE_OPEN_URI.
  return uri + "?mode=ro";
}

// Device plus inode name a folder however it is reached; the defaulted <=> gives the ordering
// std::set needs.
struct FolderId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FolderId&) const = default;
};

// One instance is shared by every level of the recursion, so walked and found fill up across the
// whole tree and the limit counts files from all folders together.
struct Walk {
  std::initializer_list<std::string_view> extensions;
  std::size_t limit;
  const CollectionDeadline& deadline;
  std::set<FolderId> walked;
  std::vector<fs::path> found;

  // Each folder's loop checks this before every entry, so once it turns true every enclosing
  // folder also stops after its current entry.
  bool done() const { return found.size() >= limit || deadline.passed(); }
};

void walk(const fs::path& folder, Walk& w) {
  struct stat st {};
  // A folder whose metadata cannot be read, the root included, is skipped without any error.
  if (::stat(folder.c_str(), &st) != 0) return;
  // Walked already: through a cycle, or another link to the same folder.
  if (!w.walked.insert(FolderId{st.st_dev, st.st_ino}).second) return;
  std::error_code ec;
  // An unreadable folder sets ec and its loop never runs; an error while advancing ends only this
  // folder's listing and keeps what was found.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator() && !w.done(); it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code type_error;
    const bool is_folder = fs::is_directory(entry, type_error);  // through links
    // A failed type check counts as not a folder, so the entry is then judged by its extension
    // like a file.
    if (is_folder && !type_error) {
      walk(entry, w);
      continue;
    }
    // A name with no dot, or with only a leading one such as .bashrc, has no extension and cannot
    // match.
    auto extension = file_extension(entry);
    if (!extension) continue;
    for (std::string_view wanted : w.extensions) {
      if (equals_ignoring_ascii_case(*extension, wanted)) {
        w.found.push_back(entry);
        // Stops at the first matching extension so one file is never pushed twice.
        break;
      }
    }
  }
}

// Missing, or a regular file (through links).
bool regular_or_missing(const fs::path& path) {
  struct stat st {};
  // ENOENT and ENOTDIR mean nothing is there; any other failure, such as a permission error, makes
  // the path unacceptable.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  // A FIFO, socket, device or folder gives false.
  return S_ISREG(st.st_mode);
}

}  // namespace

std::optional<fs::path> user_home_folder() {
  if (auto profile = env_value("USERPROFILE")) return fs::path(*profile);
  if (auto home = env_value("HOME")) return fs::path(*home);
  return std::nullopt;
}

TokenSources TokenSources::from_environment(std::int64_t now_ms) {
  TokenSources sources;
  // Without a home folder, cursor_app_data is set only by an absolute XDG_CONFIG_HOME; a relative
  // value is ignored in every case.
  sources.home = user_home_folder();
  // Cursor, like every Electron app, keeps its data under the XDG config folder.
  if (auto config = env_value("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute())
    sources.cursor_app_data = fs::path(*config);
  else if (sources.home)
    sources.cursor_app_data = *sources.home / ".config";
  sources.cursor_api_url = service_base_url("QUORVEL_CURSOR_API_URL", "https://api2.cursor.sh");
  sources.cursor_web_url = service_base_url("QUORVEL_CURSOR_WEB_URL", "https://cursor.com");
  // The deadline keeps its default with no clock, so these sources have no deadline until a caller
  // sets one.
  sources.now_ms = now_ms;
  return sources;
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

ReadOnlyDb open_db_read_only(const fs::path& path) {
  struct stat st {};
  // The main file is checked with stat before SQLite touches it, so a FIFO or folder at the path
  // is refused without opening.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Each companion path is the database path with the suffix appended, the way SQLite names those
  // files.
  for (const char* companion : {"-journal", "-wal", "-shm"})
    if (!regular_or_missing(path.string() + companion)) return nullptr;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(read_only_uri(path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  // The handle is owned before rc is checked because sqlite3_open_v2 can hand back a handle even
  // when it fails; returning nullptr then closes it through SqliteCloser.
  ReadOnlyDb db(raw);
  if (rc != SQLITE_OK) return nullptr;
  // While another process holds a lock, statements retry for up to this long before giving
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

std::optional<std::string> file_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // Example: archive.tar.gz gives gz, notes. gives an empty string, and .hidden or README give
  // nullopt.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::vector<fs::path> find_log_files(const fs::path& root, std::initializer_list<std::string_view> extensions,
                                     std::size_t limit, const CollectionDeadline& deadline) {
  // A zero limit returns at once; the walk would take nothing but would still stat and open the
  // root.
  if (limit == 0) return {};
  Walk w{extensions, limit, deadline, {}, {}};
  walk(root, w);
  // Moved out of the local Walk so the list is not copied.
  return std::move(w.found);
}

std::optional<std::int64_t> file_modified_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds times 10^9 plus the nanosecond part fits in int64 until about the year 2262.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

namespace {

bool within_days(std::int64_t modified_ns, std::int64_t days, std::int64_t now_ms) {
  // Milliseconds times 10^6 become nanoseconds, the unit of modified_ns.
  const std::int64_t now_ns = now_ms * 1'000'000;
  // A modification time after now counts as recent rather than being excluded.
  if (modified_ns > now_ns) return true;
  // Example: days 7 allows a gap of up to 604,800 s (7 x 86,400); one nanosecond more is outside.
  return now_ns - modified_ns <= days * 86'400 * 1'000'000'000LL;
}

std::optional<std::string> day_of_ns(std::int64_t modified_ns) {
  // Times before the epoch give nullopt, which the day-key functions turn into 1970-01-01.
  if (modified_ns < 0) return std::nullopt;
  // Integer division drops the nanosecond part, leaving whole seconds for format_utc_day.
  return format_utc_day(modified_ns / 1'000'000'000);
}

}  // namespace

bool modified_within_days(const fs::path& path, std::int64_t days, std::int64_t now_ms) {
  auto modified = file_modified_ns(path);
  return modified && within_days(*modified, days, now_ms);
}

bool stamped_within_days(const FileStamp& stamp, std::int64_t days, std::int64_t now_ms) {
  return within_days(stamp.modified_ns, days, now_ms);
}

std::string stamp_day_key(const FileStamp& stamp) { return day_of_ns(stamp.modified_ns).value_or("1970-01-01"); }

std::optional<std::string> file_modified_day(const fs::path& path) {
  auto modified = file_modified_ns(path);
  if (!modified) return std::nullopt;
  return day_of_ns(*modified);
}

std::string file_day_key(const fs::path& path) { return file_modified_day(path).value_or("1970-01-01"); }

std::string read_file_tail(const fs::path& path, std::size_t size) {
  FileStamp stamp;
  // The stamp comes from the open descriptor, so the size used for the window belongs to the same
  // file that is read.
  const int fd = tail_cache_detail::open_with_stamp(path, stamp);
  if (fd < 0) return {};
  // Example: a 10,000-byte file read with size 4,096 starts at byte 5,904; a 1,000-byte file is
  // read from byte 0.
  const std::uint64_t start = stamp.size > size ? stamp.size - size : 0;
  std::string text = tail_cache_detail::read_range(fd, start, stamp.size);  // a read error keeps what came before it
  tail_cache_detail::close_file(fd);
  // A window that starts inside a multibyte character makes the whole tail invalid, so it gives an
  // empty string.
  if (!is_valid_utf8(text)) return {};
  return text;
}

std::optional<std::chrono::milliseconds> CollectionDeadline::left() const {
  if (!clock) return std::nullopt;
  const auto now = clock->monotonic();
  if (now >= at) return std::chrono::milliseconds(0);
  // Rounded up, so that any time left, even a fraction of a millisecond, shows as at least 1 ms.
  return std::chrono::ceil<std::chrono::milliseconds>(at - now);
}

void for_each_json_line(std::string_view text, const std::function<void(const JsonIn&)>& visit) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  while (!text.empty()) {
    // Lines are split on '\n' only; a '\r' before it goes with the trimmed whitespace.
    const auto end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    // After the last line text becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto first = piece.find_first_not_of(kSpace);
    if (first == std::string_view::npos) continue;
    // find_last_not_of cannot fail here, because first already found a non-space byte.
    piece = piece.substr(first, piece.find_last_not_of(kSpace) - first + 1);
    // Pieces under eight bytes, such as {} or {"a":1}, are skipped without parsing, and so is any
    // piece not opening with a brace.
    if (piece.size() < 8 || piece.front() != '{') continue;
    auto line = parse_json(piece);
    // A parse failure or a value that is not an object is skipped, so one bad line never stops the
    // lines after it.
    if (!line || !line->is_object()) continue;
    visit(*line);
  }
}

std::string line_day(const JsonIn& line, const std::string& file_day) {
  auto stamp = json_text(line, "timestamp");
  // Only the length and the '-' at index 4 are checked, as in 2025-03-01; the other bytes are
  // taken as they are.
  if (!stamp || stamp->size() < 10 || (*stamp)[4] != '-') return file_day;
  // Ten bytes that end inside a character are no date.
  if (stamp->size() > 10 && (static_cast<unsigned char>((*stamp)[10]) & 0xC0) == 0x80) return file_day;
  // Only the first ten bytes are kept, so 2025-03-01T23:00:00-05:00 gives 2025-03-01 and its
  // offset is ignored.
  return stamp->substr(0, 10);
}

std::string line_model_name(const JsonIn& line) {
  const JsonIn* model = json_member(line, "model");
  // The nested path is tried only when json_member gives null for the top level.
  if (!model) model = json_at_pointer(line, "/message/model");
  if (model && model->is_string()) return model->get<std::string>();
  return "unknown";
}

std::optional<fs::path> start_cli_provider(const CliTool& tool, const TokenSources& sources, ProviderUsage& entry) {
  if (!sources.home) {
    // Home is checked first, so a missing home is reported apart from a missing tool.
    entry = absent_provider(std::string(tool.id), std::string(tool.name), "Couldn't resolve your home folder.");
    return std::nullopt;
  }
  fs::path folder = *sources.home / tool.folder;
  // path_exists also accepts a file of that name, not only a folder.
  if (!path_exists(folder)) {
    entry = absent_provider(std::string(tool.id), std::string(tool.name), std::string(tool.not_installed));
    return std::nullopt;
  }
  // Reset so nothing from an earlier fill survives: counts start at zero and the note is empty.
  entry = ProviderUsage{};
  entry.id = tool.id;
  entry.name = tool.name;
  entry.present = true;
  return folder;
}

}  // namespace quorvel
