// The subscription list and the occurrence cache change together: a change that one of the two
// files refuses leaves both as they were. Damaged files are kept aside under a name nothing holds,
// and what the page counts of a subscription is what the list can show of it.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "calendar/calendar_files.hpp"
#include "calendar/calendar_list.hpp"
#include "calendar/manual_clock.hpp"
#include "calendar/refresh.hpp"
#include "calendar/subscriptions.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "ics/ics_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::ManualClock;
using testing::TempDir;

std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

// The names in the folder beside the lock files, which the first change makes.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() != ".lock") out.insert(entry.path().filename().string());
  return out;
}

// A file no rename may replace while this lives (chattr +i): what the owner of a folder, a backup
// tool or a full quota can do to one of the two files. Null where the file system or the user
// cannot set the flag.
class Immutable {
 public:
  static std::unique_ptr<Immutable> make(const fs::path& path, std::string* why_not) {
    auto flagged = std::unique_ptr<Immutable>(new Immutable(path));
    if (!flagged->set(true)) {
      *why_not = path.string() + ": " + std::strerror(errno);
      flagged->path_.clear();
      return nullptr;
    }
    return flagged;
  }
  ~Immutable() {
    if (!path_.empty()) (void)set(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  explicit Immutable(fs::path path) : path_(std::move(path)) {}
  bool set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return done;
  }
  fs::path path_;
};

constexpr std::int64_t kNow = 1'700'000'000'000;  // 2023-11-14 22:13 UTC

CachedOccurrence at_hour(const std::string& uid, int hours_from_now) {
  const std::int64_t start = kNow + hours_from_now * 3'600'000LL;
  return {uid, "Meeting " + uid, start, start + 1'800'000, false, std::nullopt, std::nullopt};
}

const char* kNewFeed =
    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n1\r\nDTSTART:20231115T090000Z\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:n2\r\nDTSTART:20231116T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Two subscriptions with their occurrences, as a few days of use leave them.
void write_two_subscriptions(const fs::path& folder) {
  ASSERT_TRUE(write_file_atomic(folder / "calendars.json",
                                serialize_calendar_sources({{"cal-a", "A", "https://a.example/a.ics", "blue", true,
                                                             kNow - 60'000, std::nullopt, 3},
                                                            {"cal-b", "B", "https://b.example/b.ics", "green", true,
                                                             kNow - 60'000, std::nullopt, 2}})));
  ASSERT_TRUE(write_file_atomic(
      folder / "calendar-cache.json",
      serialize_calendar_cache({{"cal-a", {at_hour("a1", 1), at_hour("a2", 2), at_hour("a3", 3)}},
                                {"cal-b", {at_hour("b1", 4), at_hour("b2", 5)}}})));
}

TEST(PairedCalendarFiles, AChangeEitherFileRefusesLeavesBothAsTheyWere) {
  const FeedDownloader download = [](const std::string&) -> Result<std::string> { return std::string(kNewFeed); };
  struct Change {
    const char* what;
    // Answers whether the change was taken; a refused refresh only notes its error.
    std::function<bool(CalendarFiles&, const Clock&)> run;
  };
  const Change changes[] = {
      {"remove a subscription",
       [](CalendarFiles& f, const Clock&) { return static_cast<bool>(calendar_remove_source(f, "cal-a")); }},
      {"add a subscription",
       [&](CalendarFiles& f, const Clock& clock) {
         return static_cast<bool>(calendar_add_source(f, download, clock, "C", "https://c.example/c.ics", "red"));
       }},
      {"refresh the subscriptions",
       [&](CalendarFiles& f, const Clock& clock) {
         (void)refresh_all_calendar_sources(f, download, clock);
         return f.list_source_summaries().at(0).error == std::nullopt;
       }},
  };
  for (const char* refusing : {"calendars.json", "calendar-cache.json"}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.what) + ", " + refusing + " refuses");
      TempDir dir;
      write_two_subscriptions(dir.path());
      ManualClock clock{static_cast<std::uint64_t>(kNow)};
      CalendarFiles files([&] { return dir.path(); }, std::chrono::seconds(3), clock);
      const SourceList list_before = files.sources.load();
      const OccurrenceCache cache_before = files.cache.load();
      const std::string list_file = read(dir.path() / "calendars.json");
      const std::string cache_file = read(dir.path() / "calendar-cache.json");
      const auto names_before = names_in(dir.path());
      {
        std::string why;
        auto frozen = Immutable::make(dir.path() / refusing, &why);
        if (!frozen) GTEST_SKIP() << "cannot make a file immutable here: " << why;
        EXPECT_FALSE(change.run(files, clock));

        EXPECT_EQ(read(dir.path() / "calendar-cache.json"), cache_file);
        EXPECT_EQ(files.cache.load(), cache_before);
        // A refused refresh writes its error into the list when the list takes it; nothing else.
        SourceList list_now = files.sources.load();
        for (Source& s : list_now) s.error.reset();
        EXPECT_EQ(list_now, list_before);
        if (std::string(change.what) != "refresh the subscriptions" || std::string(refusing) == "calendars.json") {
          EXPECT_EQ(read(dir.path() / "calendars.json"), list_file);
        }
        EXPECT_EQ(parse_calendar_sources(read(dir.path() / "calendars.json")), files.sources.load());
        // Another process reading the folder now finds the same pair.
        CalendarFiles other([&] { return dir.path(); }, std::chrono::seconds(3), clock);
        EXPECT_EQ(other.cache.load(), cache_before);
        EXPECT_EQ(other.list_source_summaries().at(0).count, 3u);
        EXPECT_EQ(names_in(dir.path()), names_before) << "nothing left beside the files";
      }
      // Once the file takes changes again, the same change goes through.
      EXPECT_TRUE(change.run(files, clock));
      EXPECT_EQ(parse_calendar_cache(read(dir.path() / "calendar-cache.json")), files.cache.load());
      EXPECT_EQ(parse_calendar_sources(read(dir.path() / "calendars.json")), files.sources.load());
      EXPECT_EQ(names_in(dir.path()), names_before) << "nothing left beside the files";
    }
  }
}

// A damaged cache kept aside by a change that the list then refuses goes back to its place: the
// refused change leaves it as it was, and no copy of it behind.
TEST(PairedCalendarFiles, ARefusedChangePutsADamagedFileKeptAsideBack) {
  const FeedDownloader download = [](const std::string&) -> Result<std::string> { return std::string(kNewFeed); };
  TempDir dir;
  write_two_subscriptions(dir.path());
  const std::string damaged = "[[\"cal-a\",[{\"uid\":";
  ASSERT_TRUE(write_file_atomic(dir.path() / "calendar-cache.json", damaged));
  const auto names_before = names_in(dir.path());
  ManualClock clock{static_cast<std::uint64_t>(kNow)};
  CalendarFiles files([&] { return dir.path(); }, std::chrono::seconds(3), clock);
  {
    std::string why;
    auto frozen = Immutable::make(dir.path() / "calendars.json", &why);
    if (!frozen) GTEST_SKIP() << "cannot make a file immutable here: " << why;
    EXPECT_FALSE(calendar_add_source(files, download, clock, "C", "https://c.example/c.ics", "red"));
    EXPECT_EQ(read(dir.path() / "calendar-cache.json"), damaged);
    EXPECT_EQ(names_in(dir.path()), names_before);
    EXPECT_FALSE(files.cache.read_cleanly());
  }
  ASSERT_TRUE(calendar_add_source(files, download, clock, "C", "https://c.example/c.ics", "red"));
  EXPECT_EQ(read(dir.path() / ("calendar-cache.json.unreadable-" + std::to_string(kNow))), damaged);
}

// A damaged file is kept aside under "<name>.unreadable-<ms>", or the first of "-2", "-3"... that
// nothing holds: an older copy kept in the same millisecond, or by an earlier run whose clock
// stood there, is never replaced. A folder, a FIFO or a link loop in the file's place moves aside
// the same way.
TEST(PairedCalendarFiles, ADamagedFileIsKeptAsideUnderANameNothingHolds) {
  constexpr std::uint64_t kMs = 1'700'000'123'456;
  const std::string stamp = "calendars.json.unreadable-" + std::to_string(kMs);
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> put_in_place;  // makes "calendars.json"
    std::vector<std::string> taken;                       // names held before the change
    std::string expected;                                 // where it goes
  };
  auto damaged_file = [](const fs::path& p) { std::ofstream(p) << "[{\"id\":"; };
  auto folder = [](const fs::path& p) {
    fs::create_directory(p);
    std::ofstream(p / "inside") << "kept";
  };
  auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  auto link_loop = [](const fs::path& p) { fs::create_symlink(p.filename(), p); };
  const Row rows[] = {
      {"a damaged file, name free", damaged_file, {}, stamp},
      {"a damaged file, name taken", damaged_file, {stamp}, stamp + "-2"},
      {"a damaged file, two names taken", damaged_file, {stamp, stamp + "-2"}, stamp + "-3"},
      {"a folder, name taken", folder, {stamp}, stamp + "-2"},
      {"a FIFO, name taken", fifo, {stamp}, stamp + "-2"},
      {"a link loop, name taken", link_loop, {stamp}, stamp + "-2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const fs::path list = dir.path() / "calendars.json";
    r.put_in_place(list);
    struct stat original {};
    ASSERT_EQ(::lstat(list.c_str(), &original), 0);
    for (const auto& name : r.taken) std::ofstream(dir.path() / name) << "older copy " << name;
    ManualClock clock{kMs};
    CalendarFiles files([&] { return dir.path(); }, std::chrono::seconds(3), clock);
    EXPECT_TRUE(files.sources.load().empty());
    ASSERT_TRUE(files.sources.save({{"cal-1", "A", "https://a/", "blue"}}));

    for (const auto& name : r.taken) EXPECT_EQ(read(dir.path() / name), "older copy " + name) << name;
    struct stat aside {};
    EXPECT_EQ(::lstat((dir.path() / r.expected).c_str(), &aside), 0) << r.expected;
    EXPECT_EQ(aside.st_ino, original.st_ino) << "the file itself is kept aside";
    EXPECT_EQ(parse_calendar_sources(read(list))->size(), 1u);
  }
}

// The count the page shows beside a subscription is what the list shows of it: the occurrences its
// cache entry holds as read, none while the cache cannot be read or has no entry for it.
TEST(PairedCalendarFiles, ASubscriptionsCountIsWhatItsCacheHoldsAsRead) {
  const std::string list =
      serialize_calendar_sources({{"cal-a", "A", "https://a/", "blue", true, kNow - 60'000, std::nullopt, 5}});
  const struct {
    const char* what;
    std::optional<std::string> cache;  // nothing: no file
    std::uint64_t count;
  } rows[] = {
      {"two cached occurrences", serialize_calendar_cache({{"cal-a", {at_hour("1", 1), at_hour("2", 2)}}}), 2},
      {"an unreadable cache", std::string("[[\"cal-a\",[{\"uid\":"), 0},
      {"no entry for it", std::string("[]"), 0},
      {"no cache file", std::nullopt, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.path() / "calendars.json", list));
    if (r.cache) {
      ASSERT_TRUE(write_file_atomic(dir.path() / "calendar-cache.json", *r.cache));
    }
    CalendarFiles files([&] { return dir.path(); });
    EXPECT_EQ(files.list_source_summaries().at(0).count, r.count);
    const auto shown = JsonIn::parse(CalendarList(files).reply(kNow, ics::find_iana_zone("Europe/Berlin")));
    EXPECT_EQ(shown.size(), r.count);
  }
}

}  // namespace
}  // namespace quorvel
