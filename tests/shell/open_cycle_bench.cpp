// Opens and closes the embedded interface's panel many times in the real webview (the host's hover
// event, as the hover watcher sends it) and prints the private memory of the shell and of its web
// process every few openings. The host answers every command with null. Run by hand:
//   build/default/tests/shell/open_cycle_bench [OPENINGS] [EVERY] [CSS]
// CSS, when given, is added to the page first, and the environment variable SCRIPT names script to
// run in it first, to try what a style or a piece of code costs. MODE=closed or MODE=open keeps the
// panel so (a control); MODE=dom changes only the notch's classes and size, without the page's own
// code (VARS=1 also its --notch-w and --notch-h); CALLS=1 prints the commands the page called;
// REST=S prints the memory again after S seconds at rest once the openings are done; KINDS=1 also
// splits the web process's private dirty memory by kind of mapping (heap, anonymous, shared memory,
// files), to tell which of them a growth is in; SETTLE=1 measures the web process's private dirty
// memory at each report as the interface test does: a full garbage collection in the page, then the
// least over two of the allocators' trim periods with the panel closed (so a report takes some 22 s
// more), whole and split into the heaps glibc gives the threads and the rest.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/json.hpp"
#include "harness.hpp"
#include "shell/allocator_tuning.hpp"
#include "shell/gtk_handles.hpp"
#include "support/temp_dir.hpp"
#include "xvfb.hpp"

using namespace quorvel;

namespace {

// Private memory in kB: clean and dirty pages (USS), or the dirty ones alone, which is what a
// process has written itself (clean private pages are file pages the kernel may drop and read
// again, so they come and go with the machine's other work).
long private_kb(pid_t pid, bool dirty_only) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if ((!dirty_only && line.rfind("Private_Clean:", 0) == 0) || line.rfind("Private_Dirty:", 0) == 0) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// The web process's private dirty memory by kind of mapping, in MB.
std::map<std::string, double> dirty_by_kind() {
  std::map<std::string, double> out;
  for (pid_t pid : testing::started_processes("WebKitWebProces")) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string kind;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
        // "start-end perms offset dev inode   path": the path, if any, names the kind.
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, path);
        if (path.empty()) kind = "anonymous";
        else if (path[0] == '[') kind = path;
        else if (path.rfind("/memfd:", 0) == 0 || path.rfind("/dev/shm", 0) == 0) kind = "shared memory";
        else if (path.rfind("/dev/", 0) == 0) kind = path;
        else kind = "files";
      } else if (line.rfind("Private_Dirty:", 0) == 0) {
        out[kind] += std::stol(line.substr(14)) / 1024.0;
      }
    }
  }
  return out;
}

// The private memory of the shell and of its web process, in MB.
std::pair<double, double> memory(bool dirty_only) {
  long web = 0;
  for (pid_t pid : testing::started_processes("WebKitWebProces")) web += private_kb(pid, dirty_only);
  return {private_kb(getpid(), dirty_only) / 1024.0, web / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  const int openings = argc > 1 ? std::atoi(argv[1]) : 500;
  const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const std::string css = argc > 3 ? argv[3] : "";
  std::unique_ptr<testing::Xvfb> xvfb;
  if (!std::getenv("DISPLAY")) {
    auto started = testing::Xvfb::start();
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      return 1;
    }
    xvfb = std::move(*started);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
  }
  testing::TempDir data;
  auto created =
      Shell::create({.web_data_dir = data.path() / "webview", .web_extensions_dir = QUORVEL_TEST_PAGE_EXTENSION_DIR});
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  Shell& shell = **created;
  std::map<std::string, int> calls;
  shell.set_command_handler([&calls](CommandCall& call) {
    ++calls[call.name];
    call.reply->resolve(Reply::null());
    return true;
  });
  // Shown at once, as before the page's first report (the window would otherwise wait for it).
  if (!testing::load_page(shell)) return 1;
  shell.notch_window()->page_reported();
  if (!shell.notch_window()->show()) return 1;
  auto js = [&](const std::string& body) { return testing::run_js(shell, body).value_or(""); };
  testing::pump_until([&] { return js("return !!document.querySelector('.notch.is-ready');") == "true"; });
  if (const char* script = std::getenv("SCRIPT")) js(std::string(script) + "; return 1;");
  if (!css.empty()) {
    js("const s = document.createElement('style'); s.textContent = " + Json(css).dump() +
       "; document.head.append(s); return 1;");
  }
  const char* mode = std::getenv("MODE");  // "closed" / "open": the panel stays so (a control)
  auto hover = [&](bool on) {
    if (mode && std::string(mode) == "closed") on = false;
    if (mode && std::string(mode) == "open") on = true;
    if (mode && std::string(mode) == "dom") {
      // The notch's classes and size alone, without the page's own code.
      js(std::string("const n = document.querySelector('.notch'); n.classList.toggle('is-expanded', ") + (on ? "true" : "false") +
         "); n.style.width = '" + (on ? "860px" : "") + "'; n.style.height = '" + (on ? "628px" : "40px") + "'; " +
         (std::getenv("VARS") ? std::string("n.style.setProperty('--notch-w', '") + (on ? "860px" : "264px") +
                                    "'); n.style.setProperty('--notch-h', '" + (on ? "628px" : "40px") + "');"
                              : std::string()) +
         "return 1;");
      return;
    }
    // The page subscribes once its script has run; an early event finds no listener.
    const std::string want = on ? "true" : "false";
    testing::pump_until([&] {
      (void)shell.events()->emit("notch-hover", on);
      testing::pump_for(std::chrono::milliseconds(50));
      return js("return document.querySelector('.notch').classList.contains('is-expanded');") == want;
    });
  };
  testing::pump_for(std::chrono::seconds(3));
  auto print = [&](int n) {
    auto [host, web] = memory(false);
    auto [host_dirty, web_dirty] = memory(true);
    std::printf("%6d openings  shell uss %6.1f MB (dirty %6.1f)  web process uss %6.1f MB (dirty %6.1f)\n", n, host,
                host_dirty, web, web_dirty);
    if (std::getenv("SETTLE")) {
      testing::pump_for(std::chrono::milliseconds(500));
      if (auto collected = testing::collect_page_garbage(shell); !collected)
        std::fprintf(stderr, "%s\n", collected.error().c_str());
      testing::PrivateMemory least = testing::web_process_memory();
      long least_heaps = least.thread_heaps_kb, least_besides = least.dirty_kb - least.thread_heaps_kb;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * kHeapTrimPeriodSeconds + 2);
      while (std::chrono::steady_clock::now() < until) {
        testing::pump_for(std::chrono::milliseconds(500));
        const testing::PrivateMemory now = testing::web_process_memory();
        least.dirty_kb = std::min(least.dirty_kb, now.dirty_kb);
        least_heaps = std::min(least_heaps, now.thread_heaps_kb);
        least_besides = std::min(least_besides, now.dirty_kb - now.thread_heaps_kb);
      }
      std::printf("        web process dirty at rest %6.1f MB (threads' heaps %6.1f, besides %6.1f)\n",
                  least.dirty_kb / 1024.0, least_heaps / 1024.0, least_besides / 1024.0);
    }
    if (std::getenv("KINDS")) {
      std::printf("        web process dirty:");
      for (const auto& [kind, mb] : dirty_by_kind()) std::printf("  %s %.1f", kind.c_str(), mb);
      std::printf("\n");
    }
    if (std::getenv("CALLS")) {
      for (const auto& [name, count] : calls) std::printf("    %s %d\n", name.c_str(), count);
    }
    std::fflush(stdout);
  };
  print(0);
  for (int n = 1; n <= openings; ++n) {
    hover(true);
    testing::pump_for(std::chrono::milliseconds(700));  // the panel grows and paints
    hover(false);
    testing::pump_for(std::chrono::milliseconds(400));
    if (n % every == 0) print(n);
  }
  if (const char* rest = std::getenv("REST")) {  // seconds at rest after the last opening
    testing::pump_for(std::chrono::seconds(std::atoi(rest)));
    std::printf("after %s s at rest:\n", rest);
    print(openings);
  }
  return 0;
}
