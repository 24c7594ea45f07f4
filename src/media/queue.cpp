/*
 * Reads the music tool's play queue and plays a chosen track. media_queue runs read_queue, which
 * asks the tool for the queue as JSON, keeps the current track first and the next tracks after it,
 * then asks the tool once more to look up all their URIs for artwork. Calls for the same tool
 * while a read is running wait on that read's shared future instead of running the tool again.
 * media_play_track checks a URI's shape before passing it to the tool.
 */
#include "media/queue.hpp"

#include <array>
#include <future>
#include <mutex>

#include "common/json_read.hpp"
#include "convert/unicode.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kTrackPrefix = "spotify:track:";
constexpr std::size_t kMaxNextTracks = 40;

std::optional<std::string> https_text(const JsonIn* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& s = value->get_ref<const std::string&>();
  if (s.size() < 8 || !s.starts_with("https://")) return std::nullopt;
  return s;
}

// The tool's output as text, trimmed; nothing when blank.
std::optional<std::string> run_music_cli(MusicCli* cli, const std::vector<std::string>& args) {
  if (!cli) return std::nullopt;
  std::optional<std::string> out = cli->run(args);
  if (!out) return std::nullopt;
  std::string text = trim_unicode(lossy_utf8(*out));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Json queue_track_json(const QueueTrack& t) {
  Json j = Json::object();
  j["uri"] = t.uri;
  j["name"] = t.name;
  j["artist"] = t.artist;
  j["artworkUrl"] = json_opt(t.artwork_url);
  j["current"] = t.current;
  return j;
}

Json queue_json(const std::vector<QueueTrack>& tracks) {
  Json out = Json::array();
  for (const QueueTrack& t : tracks) out.push_back(queue_track_json(t));
  return out;
}

std::optional<std::string> artwork_url_from_track(const JsonIn& track) {
  // The first of these keys holding an https URL wins; only then is the album's first image tried.
  for (std::string_view key : {"image_url", "imageUrl", "image", "cover_url", "album_art", "artwork"})
    if (auto url = https_text(json_member(track, key))) return url;
  const JsonIn* album = json_member(track, "album");
  const JsonIn* images = album ? json_array(*album, "images") : nullptr;
  if (!images || images->empty()) return std::nullopt;
  return https_text(json_member(images->front(), "url"));
}

std::optional<QueueTrack> parse_cli_track(const JsonIn& track) {
  std::optional<std::string> uri = json_text(track, "uri");
  // A track needs a URI with the track prefix and a name that is not blank after trimming; the
  // artist may be empty.
  if (!uri || !uri->starts_with(kTrackPrefix)) return std::nullopt;
  std::optional<std::string> name = json_text(track, "name");
  if (!name) return std::nullopt;
  QueueTrack t;
  t.uri = *uri;
  t.name = trim_unicode(*name);
  if (t.name.empty()) return std::nullopt;
  t.artist = trim_unicode(json_text(track, "artist").value_or(""));
  t.artwork_url = artwork_url_from_track(track);
  return t;
}

namespace {

std::vector<QueueTrack> read_queue(MusicCli* cli) {
  std::vector<QueueTrack> list;
  std::optional<std::string> out = run_music_cli(cli, {"queue", "--format", "json"});
  if (!out) return list;
  std::optional<JsonIn> queue = parse_json(*out);
  if (!queue) return list;

  if (const JsonIn* playing = json_member(*queue, "currently_playing")) {
    if (auto current = parse_cli_track(*playing)) {
      current->current = true;
      list.push_back(std::move(*current));
    }
  }
  if (const JsonIn* next = json_array(*queue, "next_tracks")) {
    std::size_t examined = 0;
    for (const JsonIn& item : *next) {
      // Every item examined counts, rejected ones too, so at most 40 entries are read and the list
      // holds at most 41 tracks.
      if (examined++ == kMaxNextTracks) break;
      auto track = parse_cli_track(item);
      if (!track) continue;
      bool repeats_current = false;
      // Only repeats of the current track are dropped; duplicates among the next tracks stay.
      for (const QueueTrack& t : list) repeats_current |= t.current && t.uri == track->uri;
      if (!repeats_current) list.push_back(std::move(*track));
    }
  }
  if (list.empty()) return list;

  // One lookup covers every URI in the list; if it fails or has no entities, the artwork from the
  // queue itself stands.
  std::vector<std::string> lookup = {"lookup", "--format", "json"};
  for (const QueueTrack& t : list) lookup.push_back(t.uri);
  std::optional<std::string> out2 = run_music_cli(cli, lookup);
  std::optional<JsonIn> found = out2 ? parse_json(*out2) : std::nullopt;
  const JsonIn* entities = found ? json_array(*found, "entities") : nullptr;
  if (!entities) return list;
  for (const JsonIn& entity : *entities) {
    std::optional<std::string> uri = json_text(entity, "uri");
    if (!uri) continue;
    std::optional<std::string> art = artwork_url_from_track(entity);
    if (!art) continue;
    // Artwork from the lookup replaces any found in the queue, on every track with that URI.
    for (QueueTrack& t : list)
      if (t.uri == *uri) t.artwork_url = art;
  }
  return list;
}

// The queue read in progress, which later callers for the same tool wait for instead of starting
// the tool again: the page asks every few seconds, and a slow tool must not pile up runs.
struct QueueRead {
  MusicCli* cli = nullptr;
  std::shared_future<std::vector<QueueTrack>> result;
  // Counted up by each caller that joins this read, for media_queue_callers_waiting.
  std::size_t waiting = 0;  // later callers waiting for this read
};
std::mutex queue_read_mutex;
std::optional<QueueRead> queue_read;

}  // namespace

std::vector<QueueTrack> media_queue(MusicCli* cli) {
  if (!cli) return {};
  std::promise<std::vector<QueueTrack>> promise;
  std::shared_future<std::vector<QueueTrack>> running;
  {
    std::lock_guard lock(queue_read_mutex);
    // The first caller for a tool becomes the reader and publishes its future; a caller for the
    // same tool joins it.
    if (queue_read && queue_read->cli == cli) {
      running = queue_read->result;
      ++queue_read->waiting;
    } else queue_read = QueueRead{cli, promise.get_future().share()};
  }
  // Blocks until the reader sets the value, then returns a copy of the shared list.
  if (running.valid()) return running.get();
  std::vector<QueueTrack> list;
  try {
    list = read_queue(cli);
  } catch (...) {
    // Waiting callers get the empty queue; this one passes the failure on.
    promise.set_value({});
    std::lock_guard lock(queue_read_mutex);
    queue_read.reset();
    throw;
  }
  promise.set_value(list);
  std::lock_guard lock(queue_read_mutex);
  // Once cleared, the next caller starts a fresh read instead of taking this answer.
  queue_read.reset();
  return list;
}

std::size_t media_queue_callers_waiting() {
  std::lock_guard lock(queue_read_mutex);
  return queue_read ? queue_read->waiting : 0;
}

bool is_playable_track_uri(std::string_view u) {
  // With the 14-byte prefix, these bounds leave an ID of 8 to 40 ASCII letters and digits.
  if (u.size() < 22 || u.size() > 54 || !u.starts_with(kTrackPrefix)) return false;
  for (char c : u.substr(kTrackPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

bool media_play_track(MusicCli* cli, std::string_view uri) {
  // The URI is made valid UTF-8 and trimmed before the shape check, so pasted surrounding spaces
  // are accepted.
  std::string u = trim_unicode(lossy_utf8(uri));
  if (!is_playable_track_uri(u)) return false;
  return run_music_cli(cli, {"play", u}).has_value();
}

}  // namespace quorvel
