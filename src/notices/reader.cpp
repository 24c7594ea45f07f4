#include "notices/reader.hpp"

#include <ctime>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/sqlite_files.hpp"
#include "notices/toast.hpp"
#include "platform/notices.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kQuery =
    "SELECT n.Id, n.Payload, n.ArrivalTime, IFNULL(nh.PrimaryId, '')\n"
    "                 FROM Notification n\n"
    "                 LEFT JOIN NotificationHandler nh ON n.HandlerId = nh.RecordId\n"
    "                 WHERE lower(n.Type) LIKE '%toast%'\n"
    "                 ORDER BY n.ArrivalTime DESC, n.Id DESC\n"
    "                 LIMIT 20";

constexpr const char* kCopiedNames[] = {"wpndatabase.db", "wpndatabase.db-wal", "wpndatabase.db-shm"};

// Copies a regular file into the working folder. The source is opened without waiting (a FIFO
// would wait for a writer) and copied only when it is an ordinary file. The target is created
// afresh and never through a link, so nothing planted in the folder is written through.
bool copy_file_private(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace

Json to_json(const SystemNotice& n) {
  Json j = Json::object();
  j["id"] = n.id;
  j["app"] = n.app;
  j["body"] = n.body;
  j["at"] = n.at;
  return j;
}

Json to_json(const std::vector<SystemNotice>& notices) {
  Json list = Json::array();
  for (const auto& n : notices) list.push_back(to_json(n));
  return list;
}

std::optional<fs::path> notification_db_folder(const NotificationCentre* centre) {
  if (centre) return centre->database_folder();
  const char* local = std::getenv("LOCALAPPDATA");
  if (!local) return std::nullopt;
  return fs::path(local) / "Microsoft" / "Windows" / "Notifications";
}

std::vector<SystemNotice> query_notices(const fs::path& database, NoticeFormat format) {
  std::vector<SystemNotice> out;
  keep_sqlite_to_ordinary_files();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string id_text = "0";
    if (sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
      id_text.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    else if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
      id_text = std::to_string(sqlite3_column_int64(stmt, 0));

    std::string payload;
    if (sqlite3_column_type(stmt, 1) == SQLITE_BLOB) {
      const void* blob = sqlite3_column_blob(stmt, 1);
      int size = sqlite3_column_bytes(stmt, 1);
      if (blob && size > 0) payload.assign(static_cast<const char*>(blob), static_cast<std::size_t>(size));
    }
    std::int64_t raw = sqlite3_column_type(stmt, 2) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, 2) : 0;
    std::string primary;
    if (sqlite3_column_type(stmt, 3) == SQLITE_TEXT)
      primary.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), sqlite3_column_bytes(stmt, 3));

    std::string body = extract_toast_body(payload, format);
    if (body.empty()) continue;
    std::string app = format == NoticeFormat::kWindows ? notice_app_name(primary)
                      : primary.empty()                 ? std::string("Unknown")
                                                        : std::move(primary);
    out.push_back({"win-" + id_text, std::move(app), std::move(body), filetime_to_unix_ms(raw)});
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::vector<SystemNotice> read_windows_notices(const std::optional<fs::path>& source_folder, const fs::path& work_folder,
                                               NoticeFormat format) {
  if (!source_folder) return {};
  struct stat st {};
  if (::stat((*source_folder / kNotificationDbName).c_str(), &st) != 0) return {};

  std::error_code ec;
  fs::create_directories(work_folder, ec);
  ::chmod(work_folder.c_str(), 0700);
  // A fresh copy each time: a log left over from an earlier read must never be replayed onto
  // a newer database.
  for (const char* name : kCopiedNames) ::unlink((work_folder / name).c_str());
  for (const char* name : kCopiedNames) {
    fs::path from = *source_folder / name;
    if (::stat(from.c_str(), &st) == 0) copy_file_private(from, work_folder / name);
  }
  return query_notices(work_folder / kNotificationDbName, format);
}

namespace {
constexpr std::int64_t kSettledNs = 2'000'000'000;
}  // namespace

std::vector<SystemNotice> NoticeReader::read(const std::optional<fs::path>& source_folder, const fs::path& work_folder,
                                             NoticeFormat format) {
  if (!source_folder) return read_windows_notices(source_folder, work_folder, format);
  Key key{*source_folder, work_folder, format, {}};
  for (std::size_t i = 0; i < key.files.size(); ++i) {
    struct stat st {};
    if (::stat((*source_folder / kCopiedNames[i]).c_str(), &st) != 0) continue;
    key.files[i] = Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::uint64_t>(st.st_size),
                         std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                         std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
  }
  std::lock_guard lock(mutex_);
  if (last_key_ && *last_key_ == key) return last_;
  last_ = read_windows_notices(source_folder, work_folder, format);
  // File times advance in clock ticks: a write in the same tick as an earlier one can leave the
  // same stamp. Stamps that recent are not trusted; the next poll reads again.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t now_ns = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  bool settled = true;
  for (const Stamp& file : key.files)
    if (now_ns - file.modified_ns < kSettledNs) settled = false;
  if (settled) last_key_ = std::move(key);
  else last_key_.reset();
  return last_;
}

}  // namespace quorvel
