// Measures the real bridge: page -> host -> page round trips of a trivial command (p50, p99 over
// 10,000 sequential calls), then the memory of the host and its WebKit processes showing the
// embedded interface. Run by hand; prints its numbers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json.hpp"
#include "harness.hpp"
#include "xvfb.hpp"

using namespace quorvel;

namespace {

// Proportional and resident set size in kB from /proc/<pid>/smaps_rollup.
std::pair<long, long> pss_rss(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0, pss = 0, rss = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    s >> key >> value;
    if (key == "Pss:") pss = value;
    if (key == "Rss:") rss = value;
  }
  return {pss, rss};
}

void print_tree_memory(pid_t root) {
  long total = 0;
  auto report = [&](pid_t pid, const std::string& name) {
    auto [pss, rss] = pss_rss(pid);
    total += pss;
    std::printf("  %-22s pid %-7d PSS %6.1f MB  RSS %6.1f MB\n", name.c_str(), pid, pss / 1024.0, rss / 1024.0);
  };
  report(root, "host");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid != root) continue;
    std::string comm = text.substr(text.find('(') + 1, close - text.find('(') - 1);
    if (comm == "Xvfb" || comm == "openbox") {
      auto [pss, rss] = pss_rss(std::stoi(name));
      std::printf("  (%s, not counted: PSS %.1f MB, RSS %.1f MB)\n", comm.c_str(), pss / 1024.0, rss / 1024.0);
      continue;
    }
    report(std::stoi(name), comm);
  }
  std::printf("  %-22s PSS %6.1f MB\n", "host + WebKit", total / 1024.0);
}

}  // namespace

int main() {
  auto server = testing::Xvfb::start();
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  setenv("DISPLAY", (*server)->display().c_str(), 1);
  auto dir = std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
  {
    auto shell = Shell::create({.assets = &shell_test_site(), .web_data_dir = dir});
    if (!shell) {
      std::fprintf(stderr, "%s\n", shell.error().c_str());
      return 1;
    }
    // The page's clock is coarse (1 ms), so the host times the cycle: from one call's arrival to
    // the next one's, which is the reply's trip to the page plus the next call's trip back.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    arrivals.reserve(10600);
    (*shell)->set_command_handler([&arrivals](CommandCall& call) {
      arrivals.push_back(std::chrono::steady_clock::now());
      call.reply->resolve(Reply::null());
      return true;
    });
    if (!testing::load_page(**shell)) return 1;
    auto out = testing::run_js(**shell, R"(
      const q = window.__QUORVEL__;
      for (let i = 0; i < 500; ++i) await q.invoke("ping", {});  // warm up
      for (let i = 0; i <= 10000; ++i) await q.invoke("ping", { i });
      return 1;)");
    if (!out) {
      std::fprintf(stderr, "%s\n", out.error().c_str());
      return 1;
    }
    std::vector<double> us;
    for (std::size_t i = arrivals.size() - 10000; i < arrivals.size(); ++i) {
      us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("round trip of a trivial command, 10,000 calls: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                us[5000] / 1000, us[9900] / 1000, us.back() / 1000);
  }
  {
    // The embedded interface (the placeholder page unless the interface was built in).
    auto shell = Shell::create({.web_data_dir = dir});
    if (!shell) return 1;
    if (!testing::load_page(**shell)) return 1;
    (*shell)->notch_window()->page_reported();  // shown at once, not held for the page's report
    (*shell)->notch_window()->show();
    testing::pump_for(std::chrono::seconds(10));
    std::printf("memory after 10 s showing the embedded interface:\n");
    print_tree_memory(getpid());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
