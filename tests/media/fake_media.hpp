/*
 * Hand-driven doubles for the clock and the media ports: player sessions, audio streams and the
 * music tool. A test fills their public maps, runs the code under test, then inspects the logs
 * (`requests`, `reads`, `calls`, `artwork_reads`). Each fake answers only from its maps, so what
 * it reports always follows what the test put there.
 */
#pragma once
// Hand-driven stand-ins for the media ports and the clock.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "platform/media.hpp"

namespace quorvel::testing {

class ManualClock final : public Clock {
 public:
  // Both readings move only through advance. elapsed_ starts at 1'000'000 ms, so the first unix_ms
  // is 1'700'001'000'000 and monotonic starts 1000 s past the clock's epoch, not at it.
  std::uint64_t unix_ms() const override { return 1'700'000'000'000 + static_cast<std::uint64_t>(elapsed_.count()); }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::time_point{} + elapsed_; }
  void advance(std::chrono::milliseconds by) { elapsed_ += by; }

 private:
  std::chrono::milliseconds elapsed_{1'000'000};
};

// Players by session name; every request is logged as "<method> <session>[ <value>]".
class FakeSessions final : public MediaSessions {
 public:
  std::map<std::string, MediaSessionReading> players;
  // current_session returns this name only while `players` holds it.
  std::optional<std::string> current;  // the desktop's current session, while it is present
  std::map<std::string, std::string> artwork;  // art url -> bytes
  std::vector<std::string> requests;
  int artwork_reads = 0;

  std::vector<std::string> sessions() override {
    std::vector<std::string> out;
    for (auto& [name, _] : players) out.push_back(name);
    return out;
  }
  std::optional<std::string> current_session() override {
    if (current && players.count(*current)) return current;
    return std::nullopt;
  }
  // The map is indexed only after count confirms the key, so a lookup never inserts an empty
  // player.
  bool session_is_playing(const std::string& s) override { return players.count(s) && players[s].is_playing; }
  std::optional<MediaSessionReading> read_session(const std::string& s) override {
    if (!players.count(s)) return std::nullopt;
    return players[s];
  }
  // Every call is counted, misses included; art larger than max_bytes is refused like an unknown
  // url.
  std::optional<std::string> read_artwork(const std::string& url, std::size_t max_bytes) override {
    ++artwork_reads;
    auto it = artwork.find(url);
    if (it == artwork.end() || it->second.size() > max_bytes) return std::nullopt;
    return it->second;
  }
  void play_pause(const std::string& s) override { requests.push_back("play_pause " + s); }
  void next(const std::string& s) override { requests.push_back("next " + s); }
  void previous(const std::string& s) override { requests.push_back("previous " + s); }
  void set_position(const std::string& s, double seconds) override {
    // std::to_string prints six decimals, so 60.25 is logged as "set_position <s> 60.250000".
    requests.push_back("set_position " + s + " " + std::to_string(seconds));
  }
  void raise(const std::string& s) override { requests.push_back("raise " + s); }
};

// Streams by key (also their name); every volume change is logged as "set_volume <key> <level>".
class FakePeaks final : public AudioPeaks {
 public:
  std::map<std::string, float> levels;  // stream -> peak
  std::map<std::string, float> volumes;
  std::map<std::string, std::vector<std::uint32_t>> pids;
  std::vector<std::string> reads;
  std::vector<std::string> requests;
  std::vector<AudioStream> streams() override {
    std::vector<AudioStream> out;
    // The key fills both name fields; pids[name] inserts an empty pid list for a stream that has
    // none.
    for (auto& [name, _] : levels) out.push_back({name, name, pids[name]});
    return out;
  }
  std::optional<float> read_peak(const std::string& stream) override {
    reads.push_back(stream);
    auto it = levels.find(stream);
    if (it == levels.end()) return std::nullopt;
    return it->second;
  }
  std::optional<float> read_volume(const std::string& stream) override {
    // A volume is only read for a stream that has both a peak level and a stored volume.
    if (!levels.count(stream) || !volumes.count(stream)) return std::nullopt;
    return volumes[stream];
  }
  bool set_volume(const std::string& stream, float level) override {
    // A stream unknown to `levels` is refused and nothing is logged. Otherwise the level is logged
    // with six decimals (0.5 as "0.500000") and becomes what read_volume returns.
    if (!levels.count(stream)) return false;
    requests.push_back("set_volume " + stream + " " + std::to_string(level));
    volumes[stream] = level;
    return true;
  }
};

// Answers by the first argument ("queue", "lookup", "play"); records every argument list.
class FakeMusicCli final : public MusicCli {
 public:
  std::map<std::string, std::optional<std::string>> outputs;
  std::vector<std::vector<std::string>> calls;
  std::optional<std::string> run(const std::vector<std::string>& args) override {
    calls.push_back(args);
    // The argument list must be non-empty. An unknown first argument gives nullopt, as does a key
    // mapped to nullopt.
    auto it = outputs.find(args.at(0));
    return it == outputs.end() ? std::nullopt : it->second;
  }
};

}  // namespace quorvel::testing
