// A second process on a data folder for the calendar tests: loads the calendar files, says
// "ready", waits for the file "go" in the folder, then adds local events and subscriptions (and
// tries once to subscribe to a link every writer shares), and says "done <shared adds accepted>".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "calendar/local_events.hpp"
#include "calendar/subscriptions.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 4) return 2;
  const std::filesystem::path folder = argv[1];
  const std::string tag = argv[2];
  const int n = std::stoi(argv[3]);
  CalendarFiles files([folder] { return folder; });
  (void)files.local_events.load();
  (void)files.sources.load();
  (void)files.cache.load();
  std::printf("ready\n");
  std::fflush(stdout);
  for (int waited = 0; !std::filesystem::exists(folder / "go"); ++waited) {
    if (waited > 30'000) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const FeedDownloader download = [](const std::string&) -> Result<std::string> {
    return std::string("BEGIN:VCALENDAR\nEND:VCALENDAR\n");
  };
  int shared_accepted = 0;
  for (int i = 0; i < n; ++i) {
    const std::string name = tag + std::to_string(i);
    if (!calendar_add(files, system_clock(), name, 60, std::nullopt)) return 4;
    if (!calendar_add_source(files, download, system_clock(), name, "https://" + name + ".example/feed", "")) return 5;
    if (i == n / 2 && calendar_add_source(files, download, system_clock(), "", "https://shared.example/feed", ""))
      ++shared_accepted;
  }
  std::printf("done %d\n", shared_accepted);
  std::fflush(stdout);
  return 0;
}
