#include "media/watcher.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

#include "convert/base64.hpp"
#include "convert/unicode.hpp"

namespace quorvel {

namespace {

constexpr std::array<std::string_view, 8> kPlayerNames = {"spotify", "chrome",   "msedge",   "firefox",
                                                          "vlc",     "wmplayer", "music.ui", "groove"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trim_unicode(lossy_utf8(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_separator(char c) { return c == '\\' || c == '/' || c == '!' || c == '.'; }

}  // namespace

bool media_source_matches(std::string_view source, std::string_view stream) {
  if (source.empty()) return false;
  for (std::string_view name : kPlayerNames)
    if (source.find(name) != std::string_view::npos && stream.find(name) != std::string_view::npos) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= source.size(); ++i) {
    if (i < source.size() && !is_separator(source[i])) continue;
    std::string_view piece = source.substr(start, i - start);
    if (piece.size() >= 4 && stream.find(piece) != std::string_view::npos) return true;
    start = i + 1;
  }
  return false;
}

MediaWatcher::MediaWatcher(MediaWatcherPorts ports, std::shared_ptr<Shared> shared)
    : ports_(std::move(ports)), shared_(std::move(shared)), next_read_(ports_.clock->monotonic()) {}

std::optional<std::string> MediaWatcher::choose_media_session() {
  if (!ports_.sessions) return std::nullopt;
  std::vector<std::string> all = ports_.sessions->sessions();
  for (const std::string& s : all)
    if (ports_.sessions->session_is_playing(s)) return s;
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<std::string> MediaWatcher::artwork_for(const NowPlaying& record,
                                                     const std::optional<std::string>& art_url) {
  std::string key = record.title.value_or("") + "|" + record.artist.value_or("");
  std::lock_guard lock(artwork_mutex_);
  if (artwork_ && artwork_->key == key) return artwork_->url;
  std::optional<std::string> url;
  if (art_url) {
    std::optional<std::string> bytes = ports_.sessions->read_artwork(*art_url, kMaxArtworkBytes);
    if (bytes && !bytes->empty() && bytes->size() <= kMaxArtworkBytes)
      url = "data:image/jpeg;base64," + encode_base64(*bytes);
  }
  artwork_ = ArtworkEntry{std::move(key), url};
  return url;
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
  if (reading->end_seconds && *reading->end_seconds > 1.0) r.duration = reading->end_seconds;
  if (r.duration && reading->position_seconds) r.position = reading->position_seconds;
  r.artwork_url = artwork_for(r, reading->art_url);
  r.source = reading->source;

  std::string lowered = ascii_lower(reading->source);
  if (lowered != source_id_) {
    source_id_ = std::move(lowered);
    audio_stream_.reset();
  }
  source_session_ = *session;
  if (reading->volume) {
    double v = *reading->volume;
    r.volume = static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : v);
  }
  r.captured_at = ports_.clock->unix_ms();
  return r;
}

std::optional<float> MediaWatcher::read_peak() {
  if (!ports_.peaks) return std::nullopt;
  if (audio_stream_) {
    if (auto peak = ports_.peaks->read_peak(*audio_stream_)) return peak;
  }
  for (const std::string& stream : ports_.peaks->streams()) {
    if (!media_source_matches(source_id_, stream)) continue;
    auto peak = ports_.peaks->read_peak(stream);
    if (peak) audio_stream_ = stream;
    else audio_stream_.reset();
    return peak;
  }
  return std::nullopt;
}

void MediaWatcher::peak_step() {
  if (!last_published_.is_playing || shared_->hovered.load()) return;
  if (std::optional<float> peak = read_peak()) (void)ports_.events->emit("audio-peak", json_f32(*peak));
}

void MediaWatcher::carry_out(const MediaCommand& command) {
  using Kind = MediaCommand::Kind;
  if (!ports_.sessions) return;
  switch (command.kind) {
    case Kind::Toggle:
    case Kind::Next:
    case Kind::Previous:
    case Kind::Seek: {
      std::optional<std::string> session = choose_media_session();
      if (!session) return;
      if (command.kind == Kind::Toggle) ports_.sessions->play_pause(*session);
      else if (command.kind == Kind::Next) ports_.sessions->next(*session);
      else if (command.kind == Kind::Previous) ports_.sessions->previous(*session);
      else ports_.sessions->set_position(*session, command.seconds);
      return;
    }
    case Kind::Volume:
      // The player's own volume, not the system's.
      if (source_session_) (void)ports_.sessions->set_volume(*source_session_, std::clamp(command.level, 0.0f, 1.0f));
      return;
    case Kind::Open:
      // Only the music service's player is brought forward.
      if (source_session_ && source_id_.find("spotify") != std::string::npos) ports_.sessions->raise(*source_session_);
      return;
  }
}

void MediaWatcher::after_wait(std::optional<MediaCommand> command) {
  if (command) {
    if (command->kind == MediaCommand::Kind::Seek)
      pending_seek_ = PendingSeek{ports_.clock->monotonic(), command->seconds};
    carry_out(*command);
  }
  peak_step();

  const auto now = ports_.clock->monotonic();
  if (now < next_read_) return;
  next_read_ = now + kMediaReadPeriod;
  NowPlaying record = read_now_playing();
  apply_pending_seek(pending_seek_, record, ports_.clock->monotonic(), ports_.clock->unix_ms());
  if (!now_playing_changed(last_published_, record)) return;
  last_published_ = record;
  shared_->now_playing_slot.set(record);
  (void)ports_.events->emit("media-update", now_playing_json(record));
}

void media_session_watch_loop(MediaWatcher& watcher, MediaChannel::Receiver& commands) {
  // The sender lives in Shared for the whole process, so the channel never closes.
  for (;;) watcher.after_wait(commands.receive_for(kMediaCommandWait));
}

Status start_media_session_watcher(MediaWatcherPorts ports, MediaChannel::Receiver commands,
                                   std::shared_ptr<Shared> shared) {
  try {
    std::thread([ports = std::move(ports), commands = std::move(commands), shared = std::move(shared)]() mutable {
      MediaWatcher watcher(std::move(ports), std::move(shared));
      media_session_watch_loop(watcher, commands);
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel
