#pragma once
// The media watcher: the one thread that talks to the players. Between waits on the media
// command channel it carries out commands, sends the playing application's audio peaks, and about
// once a second reads the chosen session and publishes the record when the page must see it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/shared.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "common/thread_pool.hpp"
#include "media/now_playing.hpp"
#include "platform/events.hpp"
#include "platform/media.hpp"

namespace quorvel {

inline constexpr auto kMediaCommandWait = std::chrono::milliseconds(100);
inline constexpr auto kMediaReadPeriod = std::chrono::seconds(1);
inline constexpr std::size_t kMaxArtworkBytes = 4 * 1024 * 1024;

// Whether the audio stream `stream` (lower-cased) belongs to the player whose lower-cased id is
// `source`: both name the same known player, or a piece of the id (cut at '\', '/', '!', '.')
// of at least 4 bytes occurs in the stream's name.
bool media_source_matches(std::string_view source, std::string_view stream);

struct MediaWatcherPorts {
  std::shared_ptr<MediaSessions> sessions;  // null: no session is ever seen
  std::shared_ptr<AudioPeaks> peaks;        // null: no peaks are sent
  std::shared_ptr<EventSink> events;
  const Clock* clock = &system_clock();
  // Where artwork is read (a download may wait long); null: the process's blocking pool.
  std::function<void(Job)> run_blocking;
};

class MediaWatcher {
 public:
  MediaWatcher(MediaWatcherPorts ports, std::shared_ptr<Shared> shared);

  // One turn of the loop once the channel wait returned `command` (nullopt: the wait timed out).
  void after_wait(std::optional<MediaCommand> command);
  // How long the loop may wait for a command before the next turn: the peak period while
  // something plays, else until the next read of the players, so an idle loop sleeps.
  std::chrono::milliseconds next_wait() const;

  // The session to read and control: the current one while it plays, else the first other one
  // that plays, else the current one; without a current one, the first one.
  std::optional<std::string> choose_media_session();
  NowPlaying read_now_playing();
  const NowPlaying& last_published() const { return last_published_; }

 private:
  void carry_out(const MediaCommand& command);
  void peak_step();
  // The artwork cached for the record's title and artist. A pair seen for the first time starts
  // reading its artwork in the background and gives null until the reading ends; the next read
  // of the players after that publishes it.
  std::optional<std::string> artwork_for(const NowPlaying& record, const std::optional<std::string>& art_url);
  void start_artwork_read(const std::string& art_url);
  // The audio stream of the player last read: the one of its process (or a child's), else the
  // first whose application name matches its id.
  std::optional<AudioStream> find_media_session_audio();
  // Applies `op` to the player's stream: the one found last, else one found anew, which is kept
  // when `op` succeeds on it.
  template <class T, class Op>
  std::optional<T> with_session_audio(Op op);

  MediaWatcherPorts ports_;
  std::shared_ptr<Shared> shared_;
  NowPlaying last_published_;
  std::optional<PendingSeek> pending_seek_;
  std::chrono::steady_clock::time_point next_read_;
  // The lower-cased id of the player last read, and that session; the audio stream found for it.
  std::string source_id_;
  std::optional<std::uint32_t> source_pid_;
  std::optional<std::string> source_session_;
  std::optional<std::string> audio_stream_;
  // Artwork is read once per title and artist pair, off the watcher's turn; shared with the
  // readings in flight, which may outlive the watcher.
  struct ArtworkEntry {
    std::string key;
    std::optional<std::string> art_url;  // what the player named
    std::optional<std::string> url;      // the data URL, once read
    bool pending = false;                // its reading has not ended yet
  };
  struct ArtworkCache {
    std::mutex mutex;
    std::optional<ArtworkEntry> entry;
    std::set<std::string> reading;  // art urls being read now: never two readings of one
    std::atomic<bool> arrived{false};  // a reading filled the entry since the last turn
  };
  std::shared_ptr<ArtworkCache> artwork_ = std::make_shared<ArtworkCache>();
};

// Waits on `commands` and turns the watcher until the process ends.
[[noreturn]] void media_session_watch_loop(MediaWatcher& watcher, MediaChannel::Receiver& commands);

// Starts the watcher thread; fails with "failed to spawn thread: <reason>".
Status start_media_session_watcher(MediaWatcherPorts ports, MediaChannel::Receiver commands,
                                   std::shared_ptr<Shared> shared);

}  // namespace quorvel
