#include "calendar/calendar_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "calendar/calendar_list.hpp"
#include "calendar/file_size_limit.hpp"
#include "calendar/manual_clock.hpp"
#include "calendar/occurrences.hpp"

#include "common/files.hpp"
#include "ics/ics_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

std::string read(const fs::path& p) { return read_file(p).value_or("<missing>"); }

// Every name in the folder with its bytes and modification time, and the folder's own time: what
// a read must leave exactly as it found it.
std::map<std::string, std::pair<std::string, std::int64_t>> folder_state(const fs::path& folder) {
  auto mtime_ns = [](const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::int64_t{-1};
    return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  };
  std::map<std::string, std::pair<std::string, std::int64_t>> out;
  out["."] = {"", mtime_ns(folder)};
  for (const auto& entry : fs::directory_iterator(folder))
    out[entry.path().filename().string()] = {read(entry.path()), mtime_ns(entry.path())};
  return out;
}

std::vector<fs::path> set_aside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(entry.path());
  return out;
}

TEST(CalendarSourcesFile, LoaderTable) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::size_t> count;  // nothing: the file does not parse
  };
  const std::string one = R"({"id":"cal-1","name":"N","url":"https://h/x","color":"blue","enabled":true})";
  const Row rows[] = {
      {"minimal", "[" + one + "]", 1},
      {"empty array with whitespace", " \r\n\t[ ]\n", 0},
      {"unknown keys skipped", R"([{"id":"a","name":"n","url":"u","color":"c","enabled":false,"x":{"y":[1]}}])", 1},
      {"missing enabled", R"([{"id":"a","name":"n","url":"u","color":"c"}])", std::nullopt},
      {"null count", R"([{"id":"a","name":"n","url":"u","color":"c","enabled":true,"count":null}])", std::nullopt},
      {"negative count", R"([{"id":"a","name":"n","url":"u","color":"c","enabled":true,"count":-1}])", std::nullopt},
      {"string lastSync", R"([{"id":"a","name":"n","url":"u","color":"c","enabled":true,"lastSync":"1"}])", std::nullopt},
      {"duplicate key", R"([{"id":"a","id":"b","name":"n","url":"u","color":"c","enabled":true}])", std::nullopt},
      {"trailing text", "[" + one + "] x", std::nullopt},
      {"not an array", one, std::nullopt},
      {"one bad element spoils all", "[" + one + ",1]", std::nullopt},
      {"byte-order mark is ignored", "\xEF\xBB\xBF[" + one + "]", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto parsed = parse_calendar_sources(r.text);
    ASSERT_EQ(parsed.has_value(), r.count.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->size(), *r.count);
    }
  }
  auto defaults = parse_calendar_sources("[" + one + "]")->front();
  EXPECT_EQ(defaults.count, 0u);
  EXPECT_FALSE(defaults.last_sync);
  EXPECT_FALSE(defaults.error);
}

TEST(CalendarCacheFile, LoaderTable) {
  const std::string occ = R"({"uid":"u","title":"t","start":1,"end":2,"all_day":false})";
  struct Row {
    std::string text;
    bool ok;
  };
  const Row rows[] = {
      {"[]", true},
      {R"([["cal-1",[)" + occ + "]]]", true},
      {R"([["cal-1",[]]])", true},
      {R"([["cal-1",[],"extra"]])", false},
      {R"([["cal-1",[{"uid":"u","title":"t","start":1.5,"end":2,"all_day":false}]]])", false},
      {R"([["cal-1",[{"uid":"u","title":"t","start":1,"end":2}]]])", false},
      {R"([[1,[]]])", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_calendar_cache(r.text).has_value(), r.ok) << r.text;
}

TEST(CalendarFilesOutput, ByteExact) {
  SourceList sources = {
      {"cal-1", "Work \"team\"", "https://cal.example/a/b.ics", "blue", true, 1700000000000, std::nullopt, 3},
      {"cal-2", "Tab\there", "https://x.example/", "orange", false, std::nullopt, "The calendar server answered 500.", 0},
  };
  EXPECT_EQ(serialize_calendar_sources(sources),
            "[\n"
            "  {\n"
            "    \"id\": \"cal-1\",\n"
            "    \"name\": \"Work \\\"team\\\"\",\n"
            "    \"url\": \"https://cal.example/a/b.ics\",\n"
            "    \"color\": \"blue\",\n"
            "    \"enabled\": true,\n"
            "    \"lastSync\": 1700000000000,\n"
            "    \"error\": null,\n"
            "    \"count\": 3\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"cal-2\",\n"
            "    \"name\": \"Tab\\there\",\n"
            "    \"url\": \"https://x.example/\",\n"
            "    \"color\": \"orange\",\n"
            "    \"enabled\": false,\n"
            "    \"lastSync\": null,\n"
            "    \"error\": \"The calendar server answered 500.\",\n"
            "    \"count\": 0\n"
            "  }\n"
            "]");
  EXPECT_EQ(serialize_calendar_sources({}), "[]");
  EXPECT_EQ(parse_calendar_sources(serialize_calendar_sources(sources)), sources);

  OccurrenceCache cache = {{"cal-1", {{"u1", "A\x01", -5, 7, true, "Room", std::nullopt}}}, {"cal-2", {}}};
  EXPECT_EQ(serialize_calendar_cache(cache),
            R"([["cal-1",[{"uid":"u1","title":"A\u0001","start":-5,"end":7,"all_day":true,"location":"Room","join_url":null}]],["cal-2",[]]])");
  EXPECT_EQ(parse_calendar_cache(serialize_calendar_cache(cache)), cache);

  LocalEventList events = {{"1700000000000", "Lunch/Walk", 720, "blue", ""}};
  EXPECT_EQ(serialize_local_events(events),
            "[\n  {\n    \"id\": \"1700000000000\",\n    \"title\": \"Lunch/Walk\",\n    \"minutes\": 720,\n"
            "    \"color\": \"blue\",\n    \"day\": \"\"\n  }\n]");
  EXPECT_EQ(parse_local_events(serialize_local_events(events)), events);
}

TEST(HostOfUrl, Table) {
  struct Row {
    const char* url;
    const char* host;
  };
  const Row rows[] = {
      {"https://calendar.google.com/calendar/ical/x/basic.ics", "calendar.google.com"},
      {"https://cal.example:8443/feed", "cal.example:8443"},
      {"https:///feed", ""},
      {"cal.example/feed", "cal.example"},
      {"https://a.example://b.example/x", "a.example"},
      {"https://user:secret@cal.example/feed.ics", "cal.example"},
      {"https://cal.example", "cal.example"},
  };
  for (const auto& r : rows) EXPECT_EQ(host_of_url(r.url), r.host) << r.url;
}

TEST(CalendarFiles, AChangeOnDiskIsReadAgainBeforeTheNextChange) {
  TempDir dir;
  write_file_atomic(dir.path() / "calendars.json", serialize_calendar_sources({{"cal-1", "A", "https://a/", "blue"}}));
  CalendarFiles mine([&] { return dir.path(); });
  CalendarFiles theirs([&] { return dir.path(); });  // another process on the same folder
  EXPECT_EQ(mine.sources.load().size(), 1u);
  ASSERT_TRUE(theirs.sources.update([](SourceList& l) { l.push_back({"cal-2", "B", "https://b/", "blue"}); }));
  EXPECT_EQ(mine.sources.load().size(), 2u);
  ASSERT_TRUE(mine.sources.update([](SourceList& l) { l.push_back({"cal-3", "C", "https://c/", "blue"}); }));
  ASSERT_TRUE(theirs.sources.update([](SourceList& l) { l[0].enabled = false; }));
  const auto on_disk = parse_calendar_sources(read(dir.path() / "calendars.json"));
  ASSERT_TRUE(on_disk);
  ASSERT_EQ(on_disk->size(), 3u);
  EXPECT_FALSE(on_disk->at(0).enabled);
  EXPECT_EQ(on_disk->at(2).id, "cal-3");
  EXPECT_EQ(mine.sources.load(), *on_disk);
  // A file rewritten in place (an editor) is read again too.
  {
    std::ofstream(dir.path() / "calendars.json", std::ios::trunc) << "[]";
  }
  EXPECT_TRUE(mine.sources.load().empty());
  EXPECT_EQ(mine.list_source_summaries().size(), 0u);
}

TEST(CalendarFiles, AFailedWriteChangesNeitherTheFileNorTheCopy) {
  TempDir dir;
  CalendarFiles files([&] { return dir.path(); });
  ASSERT_TRUE(files.store_source_occurrences("cal-1", {}));
  const std::string before = read(dir.path() / "calendar-cache.json");
  {
    testing::FileSizeLimit limit(before.size() + 4);
    auto stored = files.store_source_occurrences("cal-2", {{"u", "t", 1, 2, false, std::nullopt, std::nullopt}});
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find("File too large"), std::string::npos) << stored.error();
  }
  EXPECT_EQ(files.cache.load(), (OccurrenceCache{{"cal-1", {}}}));
  EXPECT_EQ(read(dir.path() / "calendar-cache.json"), before);
  // Nothing but the file and its lock: the failed temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(CalendarFiles, LeftoversOfInterruptedWritesAreReadAroundAndClearedByTheNextChange) {
  TempDir dir;
  // A process killed between writing the cache and the list of an add, and midway through
  // writing a temporary file; the count of cal-1 was written before its new occurrences.
  write_file_atomic(dir.path() / "calendars.json",
                    serialize_calendar_sources({{"cal-1", "A", "https://a/", "blue", true, 5, std::nullopt, 1}}));
  write_file_atomic(dir.path() / "calendar-cache.json",
                    serialize_calendar_cache({{"cal-1", {{"u", "t", 1, 2, false, {}, {}}, {"v", "t", 3, 4, false, {}, {}}}},
                                              {"cal-never-added", {{"u", "t", 1, 2, false, {}, {}}}}}));
  for (const char* name : {".calendars.json.tmp123", ".calendar-cache.json.tmp4294967295", ".calendar.json.tmp7"})
    std::ofstream(dir.path() / name) << "[{\"half";
  std::ofstream(dir.path() / ".calendars.json.tmpx") << "not ours";
  std::ofstream(dir.path() / "notes.tmp1") << "not ours";
  const auto before = folder_state(dir.path());

  CalendarFiles files([&] { return dir.path(); });
  const auto cache = files.cache.load();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache[0].source_id, "cal-1");
  EXPECT_EQ(files.list_source_summaries().at(0).count, 2u);  // what is stored, not what was counted
  (void)files.local_events.load();
  EXPECT_EQ(folder_state(dir.path()), before);

  // The next change of each file writes what was read and clears what interrupted writes left.
  ASSERT_TRUE(files.change_subscriptions([](SourceList& list, OccurrenceCache& entries) -> Status {
    list[0].name = "Renamed";
    entries[0].occurrences.pop_back();
    return {};
  }));
  ASSERT_TRUE(files.local_events.save({}));
  EXPECT_EQ(parse_calendar_cache(read(dir.path() / "calendar-cache.json")), files.cache.load());
  EXPECT_EQ(files.cache.load().size(), 1u);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left,
            (std::set<std::string>{"calendars.json", "calendar-cache.json", "calendar.json", "calendars.json.lock",
                                   "calendar.json.lock", ".calendars.json.tmpx", "notes.tmp1"}));
}

// Reading the calendar (the list, the subscriptions, the local events) writes nothing, whatever
// the folder holds: no file rewritten, moved, created or removed.
TEST(CalendarFiles, ReadingWritesNothing) {
  const std::string one_source =
      serialize_calendar_sources({{"cal-1", "A", "https://a/", "blue", true, 5, std::nullopt, 0}});
  const std::string one_entry = serialize_calendar_cache({{"cal-1", {{"u", "t", 1, 2, false, {}, {}}}}});
  struct Row {
    const char* what;
    std::map<std::string, std::string> files;
  };
  const Row rows[] = {
      {"no files at all", {}},
      {"a count of 0 beside a cached occurrence", {{"calendars.json", one_source}, {"calendar-cache.json", one_entry}}},
      {"an entry of a subscription never added",
       {{"calendars.json", "[]"}, {"calendar-cache.json", one_entry}, {"calendar.json", "[]"}}},
      {"damaged calendars.json", {{"calendars.json", "[{\"id\":"}, {"calendar-cache.json", one_entry}}},
      {"damaged calendar-cache.json", {{"calendars.json", one_source}, {"calendar-cache.json", "[[\"cal-1\","}}},
      {"damaged calendar.json", {{"calendar.json", "not json"}}},
      {"a temporary file of an interrupted write", {{"calendars.json", one_source}, {".calendars.json.tmp42", "[{"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    for (const auto& [name, text] : r.files) ASSERT_TRUE(write_file_atomic(dir.path() / name, text));
    const auto before = folder_state(dir.path());

    CalendarFiles files([&] { return dir.path(); });
    CalendarList list(files);
    for (int round = 0; round < 2; ++round) {
      (void)list.reply(1'704'888'000'000, ics::find_iana_zone("Europe/Berlin"));
      (void)files.list_source_summaries();
      (void)files.local_events.load();
    }
    EXPECT_EQ(folder_state(dir.path()), before);
  }
}

TEST(CalendarFiles, AnOldCacheBeyondAFeedsBoundsIsCutToTheNearestOnLoad) {
  // Written before a feed's occurrences were bounded: a minute apart from ten days before now on.
  TempDir dir;
  const std::int64_t now = 1'704'888'000'000;
  const std::int64_t first = now - 10 * 86'400'000LL;
  const std::size_t total = kMaxOccurrencesPerFeed + 3'000;
  CacheEntry big{"cal-1", {}};
  for (std::size_t i = 0; i < total; ++i) {
    const std::int64_t start = first + static_cast<std::int64_t>(i) * 60'000;
    big.occurrences.push_back({"u" + std::to_string(i), "Tick", start, start + 60'000, false, {}, {}});
  }
  write_file_atomic(dir.path() / "calendar-cache.json", serialize_calendar_cache({big, {"cal-1b", {}}}));
  write_file_atomic(dir.path() / "calendars.json",
                    serialize_calendar_sources({{"cal-1", "A", "https://a/", "blue", true, 5, std::nullopt, total},
                                                {"cal-1b", "B", "https://b/", "blue", true, 5, std::nullopt, 0}}));
  testing::ManualClock clock{static_cast<std::uint64_t>(now)};
  CalendarFiles files([&] { return dir.path(); }, std::chrono::seconds(3), clock);
  const auto cache = files.cache.load();
  ASSERT_EQ(cache.size(), 2u);
  const auto& kept = cache[0].occurrences;
  ASSERT_EQ(kept.size(), kMaxOccurrencesPerFeed);
  // All of them end before now: the latest ones are kept, in their order.
  EXPECT_EQ(kept.back().uid, "u" + std::to_string(total - 1));
  EXPECT_EQ(kept.front().uid, "u" + std::to_string(total - kMaxOccurrencesPerFeed));
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; }));
  EXPECT_EQ(files.list_source_summaries().at(0).count, kMaxOccurrencesPerFeed);
  // Cut in memory only; the file gets it with its next change.
  EXPECT_EQ(parse_calendar_cache(read(dir.path() / "calendar-cache.json"))->at(0).occurrences.size(), total);
  ASSERT_TRUE(files.store_source_occurrences("cal-1b", {}));
  EXPECT_EQ(parse_calendar_cache(read(dir.path() / "calendar-cache.json")), cache);
}

TEST(CalendarFiles, ADamagedListKeepsTheCacheEntries) {
  TempDir dir;
  write_file_atomic(dir.path() / "calendars.json", "[{");
  write_file_atomic(dir.path() / "calendar-cache.json", R"([["cal-1",[]]])");
  CalendarFiles files([&] { return dir.path(); });
  EXPECT_EQ(files.cache.load().size(), 1u);
}

TEST(CalendarFiles, AFifoInPlaceOfAFileDoesNotBlock) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "calendar.json").c_str(), 0600), 0);
  CalendarFiles files([&] { return dir.path(); });
  EXPECT_TRUE(files.local_events.load().empty());
  ASSERT_TRUE(files.local_events.save({{"1", "x", 5, "blue", ""}}));
  EXPECT_EQ(parse_local_events(read(dir.path() / "calendar.json"))->size(), 1u);
  EXPECT_EQ(set_aside(dir.path()).size(), 1u);
}

// A damaged file stays where it is while it is only read, also when a change of it fails; the
// change that replaces it keeps it aside first, so what it held is never lost.
TEST(CalendarFiles, AnUnreadableFileIsKeptAsideByTheChangeThatReplacesItOnly) {
  struct Row {
    const char* file;
    std::function<Status(CalendarFiles&)> change;
  };
  const Row rows[] = {
      {"calendars.json",
       [](CalendarFiles& f) {
         return f.sources.save({{"cal-9", "New", "https://n/", "blue"}});
       }},
      {"calendar-cache.json", [](CalendarFiles& f) { return f.store_source_occurrences("cal-9", {}); }},
      {"calendar.json",
       [](CalendarFiles& f) {
         return f.local_events.save({{"1", "x", 5, "blue", ""}});
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    TempDir dir;
    const std::string damaged = "[{\"id\":\"cal-1\"} trailing";
    ASSERT_TRUE(write_file_atomic(dir.path() / r.file, damaged));
    CalendarFiles files([&] { return dir.path(); });
    EXPECT_TRUE(files.sources.load().empty());
    EXPECT_TRUE(files.cache.load().empty());
    EXPECT_TRUE(files.local_events.load().empty());
    {
      testing::FileSizeLimit limit(1);  // the new file cannot be written
      ASSERT_FALSE(r.change(files));
    }
    EXPECT_EQ(read(dir.path() / r.file), damaged);
    EXPECT_TRUE(set_aside(dir.path()).empty());

    ASSERT_TRUE(r.change(files));
    auto aside = set_aside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read(aside[0]), damaged);
    EXPECT_TRUE(aside[0].filename().string().starts_with(std::string(r.file) + ".unreadable-"));
    EXPECT_NE(read(dir.path() / r.file), damaged);
    // Only one copy is kept: the file now read is the new one.
    ASSERT_TRUE(r.change(files));
    EXPECT_EQ(set_aside(dir.path()).size(), 1u);
  }
}

TEST(CalendarFiles, WritesAreAtomicAndPrivate) {
  TempDir dir;
  CalendarFiles files([&] { return dir.path(); });
  files.store_source_occurrences("cal-1", {});
  EXPECT_EQ(read(dir.path() / "calendar-cache.json"), R"([["cal-1",[]]])");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "calendar-cache.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(files.sources.save({}));
  EXPECT_EQ(read(dir.path() / "calendars.json"), "[]");
  // Nothing but the two files and their lock: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(CalendarFiles, StoringASourceTwiceKeepsOneEntryAtTheEnd) {
  TempDir dir;
  write_file_atomic(dir.path() / "calendars.json",
                    serialize_calendar_sources({{"a", "A", "https://a/", "blue"}, {"b", "B", "https://b/", "blue"}}));
  write_file_atomic(dir.path() / "calendar-cache.json", R"([["a",[]],["b",[]],["a",[]]])");
  CalendarFiles files([&] { return dir.path(); });
  files.store_source_occurrences("a", {{"u", "t", 1, 2, false, std::nullopt, std::nullopt}});
  auto cache = files.cache.load();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].source_id, "b");
  EXPECT_EQ(cache[1].source_id, "a");
  EXPECT_EQ(cache[1].occurrences.size(), 1u);
}

}  // namespace
}  // namespace quorvel
