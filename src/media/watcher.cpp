/*
 * Runs the media watcher thread. media_session_watch_loop waits on the command channel for
 * next_wait's span, then after_wait carries out any command, sends an audio peak, and, once
 * next_read_ has passed, reads the chosen session, applies a pending seek and publishes the record
 * only when now_playing_changed says so. Artwork is read off the watcher's thread into the shared
 * ArtworkCache, and the arrived flag makes the next turn read at once. Volume and peaks go to the
 * player's audio stream, which is found by process id or by name and cached until the source
 * changes.
 */
#include "media/watcher.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/thread_pool.hpp"
#include "convert/base64.hpp"
#include "convert/unicode.hpp"

namespace quorvel {

namespace {

// A source and a stream that both contain the same one of these names match at once.
constexpr std::array<std::string_view, 8> kPlayerNames = {"spotify", "chrome",   "msedge",   "firefox",
                                                          "vlc",     "wmplayer", "music.ui", "groove"};

// Only the bytes 'A' to 'Z' change; any other byte, including UTF-8 bytes, is copied as is.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Text that is blank after trimming becomes null, so an empty title reads as absent.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trim_unicode(lossy_utf8(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_separator(char c) { return c == '\\' || c == '/' || c == '!' || c == '.'; }

}  // namespace

// Example: the source "apps\player.exe" is cut into "apps", "player" and "exe"; "exe" is too
// short, so the stream "player audio" matches through "player".
bool media_source_matches(std::string_view source, std::string_view stream) {
  if (source.empty()) return false;
  for (std::string_view name : kPlayerNames)
    if (source.find(name) != std::string_view::npos && stream.find(name) != std::string_view::npos) return true;
  std::size_t start = 0;
  // i reaches source.size() so that the piece after the last separator is checked too.
  for (std::size_t i = 0; i <= source.size(); ++i) {
    if (i < source.size() && !is_separator(source[i])) continue;
    std::string_view piece = source.substr(start, i - start);
    if (piece.size() >= 4 && stream.find(piece) != std::string_view::npos) return true;
    start = i + 1;
  }
  return false;
}

// next_read_ starts at now, so the first turn reads the players at once.
MediaWatcher::MediaWatcher(MediaWatcherPorts ports, std::shared_ptr<Shared> shared)
    : ports_(std::move(ports)), shared_(std::move(shared)), next_read_(ports_.clock->monotonic()) {}

std::optional<std::string> MediaWatcher::choose_media_session() {
  if (!ports_.sessions) return std::nullopt;
  // The current session while it plays; else another one that plays; else the current one,
  // paused or not. Without a current session, the first one.
  std::optional<std::string> current = ports_.sessions->current_session();
  if (current && ports_.sessions->session_is_playing(*current)) return current;
  std::vector<std::string> all = ports_.sessions->sessions();
  // The current session was already found not playing, so the loop skips it.
  if (current) {
    for (const std::string& s : all)
      if (s != *current && ports_.sessions->session_is_playing(s)) return s;
    return current;
  }
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<std::string> MediaWatcher::artwork_for(const NowPlaying& record,
                                                     const std::optional<std::string>& art_url) {
  // An absent title or artist counts as empty, so two records that have neither share the key "|".
  std::string key = record.title.value_or("") + "|" + record.artist.value_or("");
  bool start = false;
  {
    std::lock_guard lock(artwork_->mutex);
    // The same pair returns its cached url even while the read is pending, so no second read
    // starts.
    if (artwork_->entry && artwork_->entry->key == key) return artwork_->entry->url;
    artwork_->entry = ArtworkEntry{std::move(key), art_url, std::nullopt, art_url.has_value()};
    // insert returns false when this URL is already being read for an earlier entry; that
    // reading's finish then fills the new entry, because its art_url is equal.
    if (art_url) start = artwork_->reading.insert(*art_url).second;
  }
  if (!start) return std::nullopt;
  start_artwork_read(*art_url);
  // A runner that read it at once (or failed to start) has filled the entry already.
  std::lock_guard lock(artwork_->mutex);
  // This record already carries the url, so the flag is cleared; left set, it would force a
  // needless read on the next turn.
  artwork_->arrived = false;
  return artwork_->entry->url;
}

void MediaWatcher::start_artwork_read(const std::string& art_url) {
  std::shared_ptr<ArtworkCache> cache = artwork_;
  // Runs under the cache lock; a result for an entry that was replaced or is no longer pending is
  // dropped.
  auto finish = [cache, art_url](std::optional<std::string> url) {
    std::lock_guard lock(cache->mutex);
    cache->reading.erase(art_url);
    ArtworkEntry* entry = cache->entry ? &*cache->entry : nullptr;
    if (!entry || !entry->pending || entry->art_url != art_url) return;  // the track changed meanwhile
    entry->url = std::move(url);
    entry->pending = false;
    cache->arrived = true;
  };
  Job job = [sessions = ports_.sessions, art_url, finish]() {
    std::optional<std::string> url;
    std::optional<std::string> bytes;
    try {
      bytes = sessions->read_artwork(art_url, kMaxArtworkBytes);
    } catch (...) {
    }
    // Empty or oversized bytes give a null url, which still ends pending, so this pair is not read
    // again.
    if (bytes && !bytes->empty() && bytes->size() <= kMaxArtworkBytes)
      url = "data:image/jpeg;base64," + encode_base64(*bytes);
    finish(std::move(url));
  };
  try {
    if (ports_.run_blocking) ports_.run_blocking(std::move(job));
    else blocking_pool().submit(std::move(job));
  } catch (...) {
    // A submit that throws still clears the URL from the reading set and settles the entry.
    finish(std::nullopt);
  }
}

NowPlaying MediaWatcher::read_now_playing() {
  std::optional<std::string> session = choose_media_session();
  if (!session) return NowPlaying{};
  std::optional<MediaSessionReading> reading = ports_.sessions->read_session(*session);
  if (!reading) return NowPlaying{};

  NowPlaying r;
  r.is_playing = reading->is_playing;
  r.can_next = reading->can_next;
  r.can_previous = reading->can_previous;
  r.title = trimmed_or_null(reading->title);
  r.artist = trimmed_or_null(reading->artist);
  r.album = trimmed_or_null(reading->album);
  // A duration counts only above 1 s, and a position only when there is a duration.
  if (reading->end_seconds && *reading->end_seconds > 1.0) r.duration = reading->end_seconds;
  if (r.duration && reading->position_seconds) r.position = reading->position_seconds;
  r.artwork_url = artwork_for(r, reading->art_url);
  r.source = reading->source;

  std::string lowered = ascii_lower(reading->source);
  // A different player or process drops the cached stream, so the next audio call searches again.
  if (lowered != source_id_ || reading->pid != source_pid_) {
    source_id_ = std::move(lowered);
    source_pid_ = reading->pid;
    audio_stream_.reset();
  }
  source_session_ = *session;
  r.volume = with_session_audio<float>([&](const std::string& key) { return ports_.peaks->read_volume(key); });
  // A finite volume is clamped to 0 to 1; a NaN or infinite value stays as read.
  if (r.volume && std::isfinite(*r.volume)) r.volume = std::clamp(*r.volume, 0.0f, 1.0f);
  r.captured_at = ports_.clock->unix_ms();
  return r;
}

std::optional<AudioStream> MediaWatcher::find_media_session_audio() {
  std::vector<AudioStream> streams = ports_.peaks->streams();
  // The player's own process, or a process it started (browsers play from a child), is surest;
  // the application's name serves players whose process is not known.
  if (source_pid_) {
    for (const AudioStream& stream : streams)
      if (std::find(stream.pids.begin(), stream.pids.end(), *source_pid_) != stream.pids.end()) return stream;
  }
  for (const AudioStream& stream : streams)
    if (media_source_matches(source_id_, stream.name)) return stream;
  return std::nullopt;
}

template <class T, class Op>
std::optional<T> MediaWatcher::with_session_audio(Op op) {
  if (!ports_.peaks) return std::nullopt;
  // The cached key is tried first; when op gives nullopt on it, a fresh search follows.
  if (audio_stream_) {
    if (std::optional<T> done = op(*audio_stream_)) return done;
  }
  std::optional<AudioStream> found = find_media_session_audio();
  if (!found) return std::nullopt;
  std::optional<T> done = op(found->key);
  if (done) audio_stream_ = found->key;
  else audio_stream_.reset();
  return done;
}

void MediaWatcher::peak_step() {
  // No peaks are sent while nothing plays or while the shared hovered flag is set.
  if (!last_published_.is_playing || shared_->hovered.load()) return;
  std::optional<float> peak = with_session_audio<float>([&](const std::string& key) { return ports_.peaks->read_peak(key); });
  if (peak) (void)ports_.events->emit("audio-peak", json_f32(*peak));
}

void MediaWatcher::carry_out(const MediaCommand& command) {
  using Kind = MediaCommand::Kind;
  if (!ports_.sessions) return;
  switch (command.kind) {
    case Kind::Toggle:
    case Kind::Next:
    case Kind::Previous:
    case Kind::Seek: {
      // The session is chosen anew for each command, so it follows whichever player is playing
      // now.
      std::optional<std::string> session = choose_media_session();
      if (!session) return;
      if (command.kind == Kind::Toggle) ports_.sessions->play_pause(*session);
      else if (command.kind == Kind::Next) ports_.sessions->next(*session);
      else if (command.kind == Kind::Previous) ports_.sessions->previous(*session);
      else ports_.sessions->set_position(*session, command.seconds);
      return;
    }
    case Kind::Volume: {
      // The volume of the player's own audio stream, not the system's.
      const float level = std::clamp(command.level, 0.0f, 1.0f);
      (void)with_session_audio<bool>([&](const std::string& key) -> std::optional<bool> {
        if (!ports_.peaks->set_volume(key, level)) return std::nullopt;
        return true;
      });
      return;
    }
    case Kind::Open:
      // Only the music service's player is brought forward.
      if (source_session_ && source_id_.find("spotify") != std::string::npos) ports_.sessions->raise(*source_session_);
      return;
  }
}

void MediaWatcher::after_wait(std::optional<MediaCommand> command) {
  if (command) {
    // The seek is recorded with its monotonic time before it is carried out, for
    // apply_pending_seek on later reads.
    if (command->kind == MediaCommand::Kind::Seek)
      pending_seek_ = PendingSeek{ports_.clock->monotonic(), command->seconds};
    carry_out(*command);
  }
  peak_step();

  const auto now = ports_.clock->monotonic();
  // Artwork that arrived is published by a read at once rather than at the next second.
  if (artwork_->arrived.exchange(false)) next_read_ = now;
  if (now < next_read_) return;
  // The next read is set from now, not from the old deadline, so a late turn does not cause
  // back-to-back reads.
  next_read_ = now + kMediaReadPeriod;
  NowPlaying record = read_now_playing();
  apply_pending_seek(pending_seek_, record, ports_.clock->monotonic(), ports_.clock->unix_ms());
  if (!now_playing_changed(last_published_, record)) return;
  last_published_ = record;
  shared_->now_playing_slot.set(record);
  (void)ports_.events->emit("media-update", now_playing_json(record));
}

std::chrono::milliseconds MediaWatcher::next_wait() const {
  // Example: with 350.2 ms left, ceil gives 351 ms; a deadline already past gives 0, and the wait
  // is never longer than one read period.
  if (last_published_.is_playing) return kMediaCommandWait;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_read_ - ports_.clock->monotonic());
  return std::clamp(left, std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(kMediaReadPeriod));
}

void media_session_watch_loop(MediaWatcher& watcher, MediaChannel::Receiver& commands) {
  // The sender lives in Shared for the whole process, so the channel never closes.
  for (;;) {
    std::optional<MediaCommand> command = commands.receive_for(watcher.next_wait());
    // A turn that failed is not repeated at once: the next waits a command's time at least.
    if (!run_loop_step([&] { watcher.after_wait(std::move(command)); })) std::this_thread::sleep_for(kMediaCommandWait);
  }
}

Status start_media_session_watcher(MediaWatcherPorts ports, MediaChannel::Receiver commands,
                                   std::shared_ptr<Shared> shared) {
  try {
    // The detached thread owns the ports, the receiver and the shared state by move.
    std::thread([ports = std::move(ports), commands = std::move(commands), shared = std::move(shared)]() mutable {
      name_this_thread("media-watch");
      // A watcher that cannot be set up leaves the notch without media, not without a process.
      (void)run_loop_step([&] {
        MediaWatcher watcher(std::move(ports), std::move(shared));
        media_session_watch_loop(watcher, commands);
      });
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws system_error when no thread can be started.
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel
