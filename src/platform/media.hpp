#pragma once
// Media players' sessions, the audio peaks of what they play, and the music service's own
// command-line tool. Only the media watcher thread uses MediaSessions and AudioPeaks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One reading of a player's session, as the player reports it (nothing trimmed).
struct MediaSessionReading {
  std::string source;  // the player's application id, exactly as reported (may be "")
  bool is_playing = false;
  bool can_next = false;
  bool can_previous = false;
  std::optional<std::string> title, artist, album;
  std::optional<std::string> art_url;       // the player's artwork reference, when it has one
  std::optional<double> position_seconds;   // from the track's start
  std::optional<double> end_seconds;        // the track's length
  std::optional<std::uint32_t> pid;         // the player's process, when known
};

class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // The sessions present now, in a stable order; empty when none or unreadable.
  virtual std::vector<std::string> sessions() = 0;
  // The session the desktop regards as the current one, when there is one.
  virtual std::optional<std::string> current_session() = 0;
  virtual bool session_is_playing(const std::string& session) = 0;
  // nullopt when the session is gone or its properties cannot be read.
  virtual std::optional<MediaSessionReading> read_session(const std::string& session) = 0;
  // The bytes behind an artwork reference; nullopt when unreadable, empty or over `max_bytes`.
  virtual std::optional<std::string> read_artwork(const std::string& art_url, std::size_t max_bytes) = 0;

  // Requests to the player; whether it complied is not reported.
  virtual void play_pause(const std::string& session) = 0;
  virtual void next(const std::string& session) = 0;
  virtual void previous(const std::string& session) = 0;
  virtual void set_position(const std::string& session, double seconds) = 0;
  virtual void raise(const std::string& session) = 0;
};

// One application audio stream.
struct AudioStream {
  std::string key;                  // names the stream in the calls below
  std::string name;                 // the application's names, lower-cased, for matching
  std::vector<std::uint32_t> pids;  // its process, then that process's parents
};

// The applications' audio streams: their peak levels and their own volumes.
class AudioPeaks {
 public:
  virtual ~AudioPeaks() = default;
  // The streams present now, those that play first; empty when none or unreadable.
  virtual std::vector<AudioStream> streams() = 0;
  // The stream's peak level 0..1 since the last reading; nullopt when the stream is gone.
  virtual std::optional<float> read_peak(const std::string& key) = 0;
  // The stream's own volume 0..1; nullopt when the stream is gone or unreadable.
  virtual std::optional<float> read_volume(const std::string& key) = 0;
  virtual bool set_volume(const std::string& key, float level) = 0;
};

// The music service's command-line tool.
class MusicCli {
 public:
  virtual ~MusicCli() = default;
  // The tool's standard output when it ran with `args`, ended with status 0 within the time
  // limit; nullopt otherwise (also when the tool is not installed). Thread-safe.
  virtual std::optional<std::string> run(const std::vector<std::string>& args) = 0;
};

}  // namespace quorvel
