#pragma once
// The music service's command-line tool, found on the search path and run by argument vector
// with a time limit.
#include <chrono>
#include <memory>
#include <string>

#include "platform/media.hpp"

namespace quorvel::linux_impl {

inline constexpr const char* kMusicCliName = "spotify_cli";
inline constexpr auto kMusicCliTimeLimit = std::chrono::seconds(10);

// The tool's full path when a file of that name on $PATH can be executed; empty otherwise.
std::string find_on_path(const std::string& name);

// Runs nothing, and answers nothing, while no such tool is on $PATH. Runs never overlap: a call
// made while the tool runs waits for that run to end first.
std::shared_ptr<MusicCli> make_music_cli(const std::string& name = kMusicCliName,
                                         std::chrono::milliseconds time_limit = kMusicCliTimeLimit);

}  // namespace quorvel::linux_impl
