// The real dispatcher and command table with the Linux adapters, the setup step's background
// threads and a GLib main loop standing in for the window's, while the page's polls run against
// a hostile desktop that bench/fault/run_fault_bench.py sets up (a frozen sound server, a frozen
// MPRIS player beside a playing one, a frozen BlueZ or a system bus that never answers, a web
// service that accepts and never answers, a music tool that hangs, a FIFO where an image is
// expected). Run by hand, through that script; it reports:
//   - the longest main-thread stall (gap between 5 ms heartbeats of the main loop, less 5 ms) and
//     the synchronous commands that took longest on the main thread;
//   - the latency of `now_playing` and `system_stats` (page -> answer) while all of that goes on;
//   - the media watcher's turn time, timed on a watcher of the bench's own over the same players;
//   - what became of the hostile calls.
// usage: fault_bench SECONDS FIFO-PATH
#include <glib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "media/watcher.hpp"
#include "platform/linux/mpris_linux.hpp"
#include "platform/linux/peaks_pulse.hpp"
#include "platform/event_loop.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "wiring/linux_ports.hpp"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

double ms_since(Clock::time_point t) { return Ms(Clock::now() - t).count(); }

// The process's threads now: a peer that costs a thread per call shows here.
std::size_t thread_count() {
  std::size_t n = 0;
  if (GDir* dir = g_dir_open("/proc/self/task", 0, nullptr)) {
    while (g_dir_read_name(dir)) ++n;
    g_dir_close(dir);
  }
  return n;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
  std::mutex mutex;
  std::map<std::string, std::vector<double>> latency_ms;  // by command: page -> answer
  std::map<std::string, double> longest_sync_ms;          // by command: time on the main thread
  std::map<std::string, int> answered, rejected;
  std::map<std::string, std::string> last_sentence;

  void answer(const std::string& name, double ms, bool resolved, const std::string& sentence) {
    std::lock_guard lock(mutex);
    latency_ms[name].push_back(ms);
    (resolved ? answered : rejected)[name]++;
    if (!resolved) last_sentence[name] = sentence;
  }
};

class TimedReply final : public ReplyHandle {
 public:
  TimedReply(std::string name, Clock::time_point sent, Figures& figures, std::function<void()> done)
      : name_(std::move(name)), sent_(sent), figures_(figures), done_(std::move(done)) {}
  void resolve(Reply) override { finish(true, {}); }
  void reject(std::string sentence) override { finish(false, sentence); }

 private:
  void finish(bool resolved, const std::string& sentence) {
    figures_.answer(name_, ms_since(sent_), resolved, sentence);
    if (done_) done_();
  }
  std::string name_;
  Clock::time_point sent_;
  Figures& figures_;
  std::function<void()> done_;
};

// The main loop as the shell's event loop port gives it to other threads (an idle source per
// task), timing every task: something a watcher posts runs on the main thread too.
class TimedLoop final : public EventLoop {
 public:
  bool post(std::function<void()> task) override {
    auto* job = new Job{this, std::move(task)};
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &TimedLoop::run, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return true;
  }
  double longest_ms() const { return longest_ms_.load(); }

 private:
  struct Job {
    TimedLoop* loop;
    std::function<void()> task;
  };
  static gboolean run(gpointer data) {
    auto* job = static_cast<Job*>(data);
    const auto start = Clock::now();
    try {
      job->task();
    } catch (...) {
    }
    const double took = ms_since(start);
    double seen = job->loop->longest_ms_.load();
    while (took > seen && !job->loop->longest_ms_.compare_exchange_weak(seen, took)) {
    }
    return G_SOURCE_REMOVE;
  }
  std::atomic<double> longest_ms_{0};
};

// The page: posts each call to the main loop, as the webview's message callback would run it.
class Page {
 public:
  Page(Dispatcher& dispatcher, Figures& figures) : dispatcher_(dispatcher), figures_(figures) {}

  void call(const std::string& name, const std::string& args, std::function<void()> done = {}) {
    auto* job = new Job{this, name, args, Clock::now(), std::move(done)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &Page::run, job, [](gpointer p) { delete static_cast<Job*>(p); });
  }

 private:
  struct Job {
    Page* page;
    std::string name, args;
    Clock::time_point sent;
    std::function<void()> done;
  };

  static gboolean run(gpointer data) {
    auto* job = static_cast<Job*>(data);
    Page& page = *job->page;
    CommandCall call{job->name, JsonIn::parse(job->args),
                     std::make_unique<TimedReply>(job->name, job->sent, page.figures_, std::move(job->done))};
    const auto start = Clock::now();
    (void)page.dispatcher_.invoke_handler(call);
    const double took = ms_since(start);
    std::lock_guard lock(page.figures_.mutex);
    double& longest = page.figures_.longest_sync_ms[job->name];
    longest = std::max(longest, took);
    return G_SOURCE_REMOVE;
  }

  Dispatcher& dispatcher_;
  Figures& figures_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Keeps `count` calls of `calls` (round robin) pending: each answer sends the next, 250 ms after
// it (a page retries no faster; a call refused at once must not flood the main loop).
void keep_pending(Page& page, std::vector<std::pair<std::string, std::string>> calls, int count,
                  const std::atomic<bool>& running) {
  struct Sender {
    Page& page;
    std::vector<std::pair<std::string, std::string>> calls;
    const std::atomic<bool>& running;
    std::atomic<std::size_t> next{0};

    void send() {
      if (!running.load()) return;
      const auto& [name, args] = calls[next.fetch_add(1) % calls.size()];
      page.call(name, args, [this] {
        g_timeout_add(250, [](gpointer self) -> gboolean {
          static_cast<Sender*>(self)->send();
          return G_SOURCE_REMOVE;
        }, this);
      });
    }
  };
  auto* sender = new Sender{page, std::move(calls), running};  // lives until the process ends
  for (int i = 0; i < count; ++i) sender->send();
}

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fault_bench SECONDS FIFO-PATH (run it through run_fault_bench.py)\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const std::string fifo = argv[2];

  auto* loop_port = new std::shared_ptr<TimedLoop>(std::make_shared<TimedLoop>());
  auto [sender, receiver] = MediaChannel::make();
  auto shared = *new std::shared_ptr<Shared>(std::make_shared<Shared>(sender, Clock::now()));
  Ports& ports = *new Ports(make_linux_ports());
  ports.loop = *loop_port;
  // The image commands' worker is the program's, in this build's src/main/.
  ports.image_worker = linux_impl::make_process_image_worker(
      std::filesystem::canonical("/proc/self/exe").parent_path() / "../../src/main" / linux_impl::kImageWorkerName);
  if (Status stores = open_app_stores(); !stores) std::fprintf(stderr, "stores: %s\n", stores.error().c_str());
  if (Status threads = start_background_threads(ports, std::move(receiver), shared, WindowPresence::None); !threads)
    std::fprintf(stderr, "threads: %s\n", threads.error().c_str());
  Dispatcher& dispatcher = *new Dispatcher(*shared, ports);
  Figures& figures = *new Figures();
  Page& page = *new Page(dispatcher, figures);
  std::atomic<bool>& running = *new std::atomic<bool>(true);

  // Main-thread heartbeat.
  // The main thread's own CPU time across the longest gap tells a busy main thread (the gap is
  // all CPU) from one that was waiting or not scheduled (a loaded machine).
  struct Beat {
    Clock::time_point last = Clock::now();
    double last_cpu_ms = thread_cpu_ms();
    double longest_gap_ms = 0;
    double longest_gap_cpu_ms = 0;
    std::vector<double> gaps_ms;
  };
  auto* beat = new Beat();
  g_timeout_add(5, [](gpointer p) -> gboolean {
    auto* b = static_cast<Beat*>(p);
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    const double gap = Ms(now - b->last).count();
    if (gap > b->longest_gap_ms) {
      b->longest_gap_ms = gap;
      b->longest_gap_cpu_ms = cpu - b->last_cpu_ms;
    }
    b->gaps_ms.push_back(gap);
    b->last = now;
    b->last_cpu_ms = cpu;
    return G_SOURCE_CONTINUE;
  }, beat);

  // A media watcher of the bench's own over the same players, turned as the real one is.
  std::vector<double>& turns_ms = *new std::vector<double>();
  std::thread([&turns_ms, &running] {
    MediaWatcherPorts watcher_ports;
    watcher_ports.sessions = linux_impl::make_mpris_sessions();
    watcher_ports.peaks = linux_impl::make_pulse_peaks();
    watcher_ports.events = std::make_shared<SilentEventSink>();
    auto [s, r] = MediaChannel::make();
    MediaWatcher watcher(watcher_ports, std::make_shared<Shared>(s, Clock::now()));
    while (running.load()) {
      const auto start = Clock::now();
      watcher.after_wait(std::nullopt);
      turns_ms.push_back(ms_since(start));
      std::this_thread::sleep_for(kMediaCommandWait);
    }
  }).detach();

  const char* hub_env = std::getenv("QUORVEL_MODEL_HUB_URL");
  const std::string hub = hub_env && *hub_env ? hub_env : "https://huggingface.co";
  // The hostile calls: eight requests pending at a service that never answers, the image
  // commands on a FIFO, the music tool's commands.
  keep_pending(page,
               {{"exchange_rates", "{}"},
                {"check_update", "{}"},
                {"track_lyrics", R"({"title":"Night Drive","artist":"Band","album":"LP","duration":200})"},
                {"model_probe", R"({"url":")" + hub + R"(/m/resolve/main/onnx/model.onnx","range":"bytes=0-99"})"}},
               8, running);
  const std::string fifo_args = R"({"path":")" + fifo + R"("})";
  keep_pending(page, {{"estimate_image", fifo_args}}, 1, running);
  keep_pending(page, {{"image_png", fifo_args}}, 1, running);
  keep_pending(page, {{"convert_image", R"({"path":")" + fifo + R"(","format":"png"})"}}, 1, running);
  // The Devices page asks each time it opens: one question at a time, again and again.
  keep_pending(page, {{"bluetooth_devices", "{}"}}, 1, running);

  // The page's own polls, and the two measured commands every 50 ms.
  std::thread([&page, &running, seconds] {
    const auto start = Clock::now();
    for (long tick = 0; running.load(); ++tick) {
      const long ms = tick * 50;
      page.call("now_playing", "{}");
      page.call("system_stats", "{}");
      if (ms % 1500 == 0) {
        page.call("sensor_status", "{}");
        page.call("mic_muted", "{}");
        page.call("speaker_muted", "{}");
      }
      if (ms % 8000 == 0) {
        page.call("media_queue", "{}");
        page.call("media_play_track", R"({"uri":"spotify:track:0"})");
      }
      if (ms % 2000 == 0) page.call("running_apps", "{}");
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 50));
      if (ms_since(start) > seconds * 1000) running.store(false);
    }
  }).detach();

  GMainLoop* main_loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(seconds * 1000) + 500, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, main_loop);
  g_main_loop_run(main_loop);
  running.store(false);

  std::lock_guard lock(figures.mutex);
  std::printf("fault bench: %.0f s\n\n", seconds);
  std::printf("longest main-thread stall: %.1f ms (goal < 50 ms); main-thread CPU time in it: %.1f ms\n",
              std::max(0.0, beat->longest_gap_ms - 5.0), beat->longest_gap_cpu_ms);
  const auto over = std::count_if(beat->gaps_ms.begin(), beat->gaps_ms.end(), [](double g) { return g - 5.0 > 50.0; });
  std::printf("heartbeats: n=%zu  gap p50 %.1f ms  p99 %.1f ms  stalls over 50 ms: %ld\n", beat->gaps_ms.size(),
              percentile(beat->gaps_ms, 0.5), percentile(beat->gaps_ms, 0.99), static_cast<long>(over));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("machine load average: %.1f %.1f %.1f on %u cores\n", load[0], load[1], load[2], std::thread::hardware_concurrency());
  std::printf("longest task posted to the main loop by other threads: %.1f ms\n", (*loop_port)->longest_ms());
  std::printf("threads at the end: %zu\n", thread_count());
  std::printf("synchronous commands, longest time on the main thread:\n");
  for (const auto& [name, took] : figures.longest_sync_ms)
    if (took >= 1.0) std::printf("  %-16s %8.1f ms\n", name.c_str(), took);
  std::printf("\nlatency page -> answer (goal p99 < 100 ms):\n");
  for (const char* name : {"now_playing", "system_stats", "sensor_status", "mic_muted", "speaker_muted"}) {
    const auto& v = figures.latency_ms[name];
    std::printf("  %-14s n=%-4zu p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", name, v.size(), percentile(v, 0.5),
                percentile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
  }
  std::printf("\nmedia watcher turns (goal < 500 ms): n=%zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", turns_ms.size(),
              percentile(turns_ms, 0.5), percentile(turns_ms, 0.99),
              turns_ms.empty() ? 0.0 : *std::max_element(turns_ms.begin(), turns_ms.end()));
  std::printf("\nhostile calls (answered / rejected within the run; last refusal):\n");
  for (const char* name : {"exchange_rates", "check_update", "track_lyrics", "model_probe", "estimate_image",
                           "image_png", "convert_image", "media_queue", "media_play_track", "bluetooth_devices"}) {
    const auto& v = figures.latency_ms[name];
    std::printf("  %-17s %3d / %3d  p50 %8.1f ms  max %8.1f ms  %s\n", name, figures.answered[name],
                figures.rejected[name], percentile(v, 0.5), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()),
                figures.last_sentence[name].c_str());
  }
  return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  const int status = quorvel::run(argc, argv);
  std::fflush(nullptr);
  std::_Exit(status);  // threads and pool jobs still run: leave as the app does
}
