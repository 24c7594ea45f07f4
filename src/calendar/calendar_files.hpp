#pragma once
// The calendar's files in the data folder and their records:
//   "calendars.json"       the subscribed feeds (Source), pretty JSON
//   "calendar-cache.json"  per subscription, the occurrences of its last good download, compact JSON
//   "calendar.json"        the local events (CalendarEvent), pretty JSON
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/file_lock.hpp"
#include "calendar/stored_list.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "common/json.hpp"

namespace quorvel {

struct Source {
  std::string id;
  std::string name;
  std::string url;
  std::string color;
  bool enabled = true;
  std::optional<std::int64_t> last_sync;  // "lastSync"
  std::optional<std::string> error;
  std::uint64_t count = 0;
  bool operator==(const Source&) const = default;
};

struct CachedOccurrence {
  std::string uid;
  std::string title;
  std::int64_t start = 0;  // Unix ms
  std::int64_t end = 0;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> join_url;
  bool operator==(const CachedOccurrence&) const = default;
};

struct CacheEntry {
  std::string source_id;
  std::vector<CachedOccurrence> occurrences;
  bool operator==(const CacheEntry&) const = default;
};

struct SourceSummary {
  std::string id;
  std::string name;
  std::string host;
  std::string color;
  bool enabled = true;
  std::optional<std::int64_t> last_sync;
  std::optional<std::string> error;
  std::uint64_t count = 0;
};

struct CalendarEvent {
  std::string id;
  std::string title;
  std::uint32_t minutes = 0;
  std::string color;
  std::string day;
  bool operator==(const CalendarEvent&) const = default;
};

using SourceList = std::vector<Source>;
using OccurrenceCache = std::vector<CacheEntry>;
using LocalEventList = std::vector<CalendarEvent>;

// Readers: the whole text must be the JSON array the writers below produce (keys in any order,
// unknown keys skipped, optional keys as documented); anything else is nothing.
std::optional<SourceList> parse_calendar_sources(std::string_view text);
std::optional<OccurrenceCache> parse_calendar_cache(std::string_view text);
std::optional<LocalEventList> parse_local_events(std::string_view text);

std::string serialize_calendar_sources(const SourceList& sources);
std::string serialize_calendar_cache(const OccurrenceCache& cache);
std::string serialize_local_events(const LocalEventList& events);

// The host shown for a link: the text between "://" and the next "/" without any
// "user:password@" part; the port stays.
std::string host_of_url(std::string_view url);
SourceSummary source_to_summary(const Source& source);
Json summary_json(const SourceSummary& summary);
Json event_json(const CalendarEvent& event);

// The three files, each with its process-wide copy. `folder` is asked on every file access.
// The subscription list and the occurrence cache change together and share one lock
// ("calendars.json.lock"); the local events have their own ("calendar.json.lock").
class CalendarFiles {
 public:
  // `lock_wait`: how long a change waits for another process that holds a lock file. `clock`
  // tells what is near now when an old cache is cut down to a feed's bounds.
  explicit CalendarFiles(std::function<std::filesystem::path()> folder,
                         std::chrono::milliseconds lock_wait = std::chrono::seconds(3),
                         const Clock& clock = system_clock());

 private:
  const Clock& clock_;
  std::shared_ptr<FileLock> subscriptions_lock_;
  std::shared_ptr<FileLock> local_events_lock_;

 public:
  StoredList<SourceList> sources;
  // When read from disk, entries of subscriptions that are not in the list are dropped and
  // entries beyond a feed's bounds are cut to the occurrences nearest to now (a process stopped
  // between the two files of a change leaves them out of step); the file follows at its next
  // change.
  StoredList<OccurrenceCache> cache;
  StoredList<LocalEventList> local_events;

  // Runs `fn` with both subscription files locked against other threads and processes; the
  // lists' own calls may be made inside.
  template <class Fn>
  decltype(auto) with_subscriptions_locked(Fn&& fn) {
    std::lock_guard guard(*subscriptions_lock_);
    return fn();
  }

  // One change of the subscriptions and their occurrences: `change` works on copies of both as
  // they are on disk now; each list it changed is written beside its file, and only once all are
  // written are they put in place; when the second cannot be put in place (a file made immutable,
  // any failed rename), the first is put back. A refused change therefore changes neither file
  // (nor this process's copies). A refusal of `change` is passed on and writes nothing. Thread-safe.
  Status change_subscriptions(const std::function<Status(SourceList&, OccurrenceCache&)>& change);

  // What the page shows of each subscription: its count is what its cache entry holds as read (0
  // without one, or while the cache cannot be read: the list shows none of its occurrences then),
  // its error one that could not be written, if any.
  std::vector<SourceSummary> list_source_summaries();
  // Replaces the entry of `source_id` (moved to the end) with `occurrences`.
  Status store_source_occurrences(const std::string& source_id, std::vector<CachedOccurrence> occurrences);

  // A subscription's error that could not be written into "calendars.json" (the disk is full or
  // read-only): this process shows it in place of the stored one until an outcome of that
  // subscription is written, here or (a newer sync) by another process. Thread-safe; taken after
  // the files' locks, never before.
  void keep_unsaved_error(const Source& source, std::string sentence);
  void forget_unsaved_error(const std::string& source_id);
  // The error the page shows for `source`.
  std::optional<std::string> shown_error(const Source& source);

 private:
  void tidy_cache(OccurrenceCache& cache);
  std::optional<std::string> unsaved_error_locked(const Source& source) const;

  struct UnsavedError {
    std::string sentence;
    std::optional<std::int64_t> last_sync;  // the subscription's sync when it was kept
  };
  std::mutex unsaved_mutex_;
  std::map<std::string, UnsavedError> unsaved_errors_;
};

// The sentence a command answers when its file could not be written.
std::string calendar_write_refusal(const std::string& reason);

// The process-wide files in data_dir(). Thread-safe.
CalendarFiles& calendar_files();

}  // namespace quorvel
