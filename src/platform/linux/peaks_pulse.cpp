/*
 * Reports each PulseAudio sink input as a stream, with its current peak and its volume, and sets
 * that volume. connect() builds a threaded mainloop and context only when first needed. Each
 * public call then takes the loop lock and sends one asynchronous request. The request's callback
 * fills a Query on the caller's stack and signals the loop, and wait_for waits for it with a
 * deadline. A timed-out request sets stalled_, which makes the next connect() drop the connection
 * and start over, no more than once per kRetryPause. Stream keys end in "#<sink input index>",
 * which index_of reads back for the per-stream calls.
 */
#include "platform/linux/peaks_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quorvel::linux_impl {
namespace {

// A server that stalls must not hold the media watcher's turn: a connection is waited for only
// briefly and then left to finish in the background, a query gives up soon, and a server that let
// one time out is not asked again until a new connection to it is ready.
constexpr auto kConnectWait = std::chrono::milliseconds(100);
// Deadline for a single request in wait_for, counted from when the wait begins.
constexpr auto kQueryLimit = std::chrono::milliseconds(300);
// Least time between two connection attempts, counted from the start of the earlier attempt.
constexpr auto kRetryPause = std::chrono::seconds(1);

// Only ASCII A-Z is folded, so the bytes of multibyte UTF-8 names pass through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "<binary>|<name>|<id>", lower-cased.
std::string stream_name(const pa_sink_input_info& info) {
  std::string name;
  bool first = true;
  // A missing property leaves its field empty but keeps the separator: binary "firefox" with no
  // name or id gives "firefox||".
  for (const char* key : {PA_PROP_APPLICATION_PROCESS_BINARY, PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_ID}) {
    if (!first) name += "|";
    first = false;
    if (const char* value = pa_proplist_gets(info.proplist, key)) name += value;
  }
  return lower(name);
}

// The process's parent, from /proc; nullopt at the top or when unreadable.
std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read after the last ')'.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  unsigned long parent = 0;
  // Scanning starts after the last ')', so "1234 (a (b)) S 567 ..." reads state 'S' and parent
  // 567. Parents 0 and 1 end the chain.
  if (std::sscanf(text.c_str() + close + 1, " %c %lu", &state, &parent) != 2 || parent <= 1) return std::nullopt;
  return static_cast<std::uint32_t>(parent);
}

// The process id the client reported for itself.
std::optional<std::uint32_t> reported_pid(const pa_sink_input_info& info) {
  const char* value = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (!value) return std::nullopt;
  char* end = nullptr;
  unsigned long pid = std::strtoul(value, &end, 10);
  // Rejects an empty value, trailing text ("42abc" stops at 'a'), zero, and anything wider than 32
  // bits.
  if (end == value || *end || pid == 0 || pid > 0xffffffffUL) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

// The process, then its parents.
std::vector<std::uint32_t> with_parents(std::uint32_t pid) {
  std::vector<std::uint32_t> pids{pid};
  // Collects at most 16 ancestors, so at most 17 pids. It stops early at the first parent that
  // cannot be read or at the top.
  for (int depth = 0; depth < 16; ++depth) {
    auto parent = parent_of(pids.back());
    if (!parent) break;
    pids.push_back(*parent);
  }
  return pids;
}

// Reads the digits after the last '#', because streams() appends the index after the name, and the
// name itself may contain '#'. "firefox|firefox|#12" gives 12. A trailing '#' or any non-digit
// gives nullopt.
std::optional<std::uint32_t> index_of(const std::string& stream) {
  std::size_t hash = stream.rfind('#');
  if (hash == std::string::npos || hash + 1 == stream.size()) return std::nullopt;
  std::uint32_t index = 0;
  for (char c : stream.substr(hash + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return index;
}

class PulsePeaks final : public AudioPeaks {
 public:
  ~PulsePeaks() override { disconnect(); }

  // Lists playing streams first, then corked ones. Returns an empty list while no ready connection
  // exists.
  std::vector<AudioStream> streams() override {
    if (!connect()) return {};
    struct Query {
      pa_threaded_mainloop* loop;
      std::vector<AudioStream> playing, corked;
      bool done = false;
    } query{loop_};
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = pa_context_get_sink_input_info_list(
        context_,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
          auto* q = static_cast<Query*>(data);
          if (eol) {
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
            return;
          }
          if (!info) return;
          // The first field is the key that read_peak, read_volume and set_volume parse. The
          // second is the same name without the index.
          AudioStream stream{stream_name(*info) + "#" + std::to_string(info->index), stream_name(*info), {}};
          // The parents are looked up once the loop's lock is released.
          if (auto pid = reported_pid(*info)) stream.pids.push_back(*pid);
          (info->corked ? q->corked : q->playing).push_back(std::move(stream));
        },
        &query);
    // If the listing times out, the entries that arrived before the deadline are still returned.
    wait_for(op, query.done);
    pa_threaded_mainloop_unlock(loop_);
    std::vector<AudioStream> out = std::move(query.playing);
    out.insert(out.end(), query.corked.begin(), query.corked.end());
    for (AudioStream& stream : out)
      if (!stream.pids.empty()) stream.pids = with_parents(stream.pids.front());
    return out;
  }

  // Opens a record stream on the sink input the first time it is asked about, or when the key
  // names a different input. Each read returns the loudest sample since the previous read and
  // resets it to zero, so the first read after opening gives 0. A stream that failed or ended is
  // closed, the read gives nullopt, and the next read opens a new one.
  std::optional<float> read_peak(const std::string& key) override {
    auto index = index_of(key);
    if (!index || !connect()) return std::nullopt;
    pa_threaded_mainloop_lock(loop_);
    std::optional<float> peak;
    if (!monitor_ || monitor_index_ != *index) open_monitor(*index);
    if (monitor_) {
      pa_stream_state_t state = pa_stream_get_state(monitor_);
      if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) peak = level_.exchange(0.0f);
      else close_monitor();
    }
    pa_threaded_mainloop_unlock(loop_);
    return peak;
  }

  std::optional<float> read_volume(const std::string& key) override {
    auto index = index_of(key);
    if (!index || !connect()) return std::nullopt;
    pa_threaded_mainloop_lock(loop_);
    std::optional<pa_cvolume> volume = sink_input_volume(*index);
    pa_threaded_mainloop_unlock(loop_);
    if (!volume || volume->channels == 0) return std::nullopt;
    // The loudest channel divided by PA_VOLUME_NORM (65536). Channels at 32768 and 65536 give 1.0,
    // and a boosted input can give more than 1.
    return static_cast<float>(static_cast<double>(pa_cvolume_max(&*volume)) / PA_VOLUME_NORM);
  }

  // Clamps the level to 0..1 and gives every channel the same value, so any balance between
  // channels is lost. For example, 0.5 becomes 32768. Returns the server's success flag, or false
  // when the input is gone, the call times out, or no connection is ready.
  bool set_volume(const std::string& key, float level) override {
    auto index = index_of(key);
    if (!index || !std::isfinite(level) || !connect()) return false;
    pa_threaded_mainloop_lock(loop_);
    bool ok = false;
    if (std::optional<pa_cvolume> volume = sink_input_volume(*index); volume && volume->channels > 0) {
      pa_cvolume wanted;
      const auto raw = static_cast<pa_volume_t>(std::lround(static_cast<double>(std::clamp(level, 0.0f, 1.0f)) * PA_VOLUME_NORM));
      pa_cvolume_set(&wanted, volume->channels, raw);
      struct Query {
        pa_threaded_mainloop* loop;
        bool ok = false;
        bool done = false;
      } q{loop_};
      pa_operation* op = pa_context_set_sink_input_volume(
          context_, *index, &wanted,
          [](pa_context*, int success, void* data) {
            auto* query = static_cast<Query*>(data);
            query->ok = success != 0;
            query->done = true;
            pa_threaded_mainloop_signal(query->loop, 0);
          },
          &q);
      wait_for(op, q.done);
      ok = q.ok;
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

 private:
  // Returns true only for a ready connection that has not stalled. A connection that is still
  // connecting answers false without waiting. A stalled, failed or terminated connection is
  // dropped, and a new one is tried if retry_at_ has passed.
  bool connect() {
    if (context_) {
      pa_threaded_mainloop_lock(loop_);
      const pa_context_state_t state = pa_context_get_state(context_);
      pa_threaded_mainloop_unlock(loop_);
      if (!stalled_ && state == PA_CONTEXT_READY) return true;
      if (!stalled_ && PA_CONTEXT_IS_GOOD(state)) return false;  // still connecting
      disconnect();
    }
    // The stalled connection, if there was one, has just been dropped, so the flag starts clear
    // for the new one.
    stalled_ = false;
    const auto now = std::chrono::steady_clock::now();
    if (now < retry_at_) return false;
    // Set before the attempt, so even a failed attempt holds off the next one for kRetryPause.
    retry_at_ = now + kRetryPause;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quorvel peaks");
    if (!context_ || pa_threaded_mainloop_start(loop_) < 0) {
      disconnect();
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    // Every state change wakes the wait below, so it can check the new state.
    pa_context_set_state_callback(
        context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    bool ready = false;
    // PA_CONTEXT_NOAUTOSPAWN keeps the library from starting a server when none runs.
    bool failed = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0;
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    while (!failed) {
      pa_context_state_t state = pa_context_get_state(context_);
      ready = state == PA_CONTEXT_READY;
      failed = !PA_CONTEXT_IS_GOOD(state);
      // If the deadline passes while the context is still connecting, the context is kept and
      // later calls pick it up once it is ready.
      if (ready || std::chrono::steady_clock::now() >= deadline) break;
      timed_wait();
    }
    pa_threaded_mainloop_unlock(loop_);
    if (failed) disconnect();
    return ready;
  }

  void disconnect() {
    // The loop thread is stopped before anything is released, so no callback can run on the stream
    // or context while they are freed. Calling this with nothing open does nothing.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (monitor_) {
      pa_stream_disconnect(monitor_);
      pa_stream_unref(monitor_);
      monitor_ = nullptr;
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  // Waits (lock held) for the loop's signal, at most a short while, so no query can hang.
  void timed_wait() {
    // pa_threaded_mainloop has no timed wait: a timer event on the loop signals it.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, 100 * PA_USEC_PER_MSEC);
    // The timer signals the loop and frees itself, so each wait ends after about 100 ms even if no
    // reply comes. Callers check their condition again after every wakeup.
    api->time_new(
        api, &when,
        [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
          a->time_free(e);
        },
        loop_);
    pa_threaded_mainloop_wait(loop_);
  }

  // A null operation means the request was never sent. It returns at once with `done` false and
  // does not mark the connection stalled.
  void wait_for(pa_operation* op, const bool& done) {
    if (!op) return;
    const auto deadline = std::chrono::steady_clock::now() + kQueryLimit;
    while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING && std::chrono::steady_clock::now() < deadline)
      timed_wait();
    // This also applies when the operation ended without its callback setting `done`. Cancelling
    // keeps the callback from running later into the caller's Query, which leaves scope when the
    // caller returns.
    if (!done) {
      pa_operation_cancel(op);
      stalled_ = true;
    }
    pa_operation_unref(op);
  }

  // What the server says of one sink input (loop lock held); nullopt when it is gone.
  struct SinkInput {
    // The sink that plays this input, and its volume only when the server reports one
    // (has_volume).
    std::uint32_t sink = PA_INVALID_INDEX;
    std::optional<pa_cvolume> volume;
  };
  // An index the server does not know ends the listing with no entry, so `found` stays empty.
  std::optional<SinkInput> sink_input_state(std::uint32_t index) {
    struct Query {
      pa_threaded_mainloop* loop;
      std::optional<SinkInput> found;
      bool done = false;
    } q{loop_};
    pa_operation* op = pa_context_get_sink_input_info(
        context_, index,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
          auto* query = static_cast<Query*>(data);
          if (info) {
            query->found = SinkInput{info->sink, std::nullopt};
            if (info->has_volume) query->found->volume = info->volume;
          }
          if (eol) {
            query->done = true;
            pa_threaded_mainloop_signal(query->loop, 0);
          }
        },
        &q);
    wait_for(op, q.done);
    return q.found;
  }

  std::optional<pa_cvolume> sink_input_volume(std::uint32_t index) {
    std::optional<SinkInput> found = sink_input_state(index);
    return found ? found->volume : std::nullopt;
  }

  // The sink's monitor source that carries the sink input, as the record stream needs it.
  std::optional<std::string> monitor_source_of(std::uint32_t index) {
    std::optional<SinkInput> input = sink_input_state(index);
    if (!input || input->sink == PA_INVALID_INDEX) return std::nullopt;
    struct Query {
      pa_threaded_mainloop* loop;
      std::string monitor;
      bool done = false;
    } q{loop_};
    pa_operation* op = pa_context_get_sink_info_by_index(
        context_, input->sink,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* query = static_cast<Query*>(data);
          if (info && info->monitor_source_name) query->monitor = info->monitor_source_name;
          if (eol) {
            query->done = true;
            pa_threaded_mainloop_signal(query->loop, 0);
          }
        },
        &q);
    wait_for(op, q.done);
    if (q.monitor.empty()) return std::nullopt;
    return q.monitor;
  }

  // Any earlier stream is closed first, so at most one record stream exists. If any step fails,
  // monitor_ stays null and read_peak answers nullopt.
  void open_monitor(std::uint32_t sink_input) {
    close_monitor();
    std::optional<std::string> source = monitor_source_of(sink_input);
    if (!source) return;
    // One float channel at a low rate: with peak detection each sample is the peak of its span.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
    pa_stream* stream = pa_stream_new(context_, "Quorvel peak", &spec, nullptr);
    if (!stream) return;
    // Limits the recording to this one sink input rather than everything the sink plays.
    if (pa_stream_set_monitor_stream(stream, sink_input) < 0) {
      pa_stream_unref(stream);
      return;
    }
    pa_stream_set_read_callback(
        stream,
        [](pa_stream* s, size_t, void* self) {
          auto* peaks = static_cast<PulsePeaks*>(self);
          const void* data = nullptr;
          size_t bytes = 0;
          while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) >= 0) {
            if (bytes == 0) break;
            if (data) {
              float highest = peaks->level_.load();
              for (size_t i = 0; i + sizeof(float) <= bytes; i += sizeof(float)) {
                float v = 0.0f;
                std::memcpy(&v, static_cast<const char*>(data) + i, sizeof v);
                // Each sample is clamped to 0..1 and only raises the running maximum. The maximum
                // resets only in read_peak or when a stream opens.
                highest = std::max(highest, std::clamp(v, 0.0f, 1.0f));
              }
              peaks->level_.store(highest);
            }
            // Every peeked fragment is dropped, holes (null data) included, so the read position
            // always advances.
            pa_stream_drop(s);
          }
        },
        this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Asks for fragments of a single sample, so each 25 Hz reading arrives without being batched.
    attr.fragsize = sizeof(float);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, source->c_str(), &attr, flags) < 0) {
      pa_stream_unref(stream);
      return;
    }
    monitor_ = stream;
    monitor_index_ = sink_input;
    // Clears the level so no peak from an earlier stream is reported for this one.
    level_.store(0.0f);
  }

  void close_monitor() {
    if (!monitor_) return;
    // The callback is detached first so this stream can no longer update level_.
    pa_stream_set_read_callback(monitor_, nullptr, nullptr);
    pa_stream_disconnect(monitor_);
    pa_stream_unref(monitor_);
    monitor_ = nullptr;
  }

  // Created by connect() and released only by disconnect(), which the destructor calls.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* monitor_ = nullptr;
  // The sink input that monitor_ records, compared against each read_peak key.
  std::uint32_t monitor_index_ = PA_INVALID_INDEX;
  // Highest sample since the last read_peak, shared between the loop thread and the caller.
  std::atomic<float> level_{0.0f};
  bool stalled_ = false;  // a query timed out: the server is not asked again on this connection
  // Earliest time connect() may start a new attempt.
  std::chrono::steady_clock::time_point retry_at_{};
};

}  // namespace

// The object holds no connection until its first call.
std::shared_ptr<AudioPeaks> make_pulse_peaks() { return std::make_shared<PulsePeaks>(); }

}  // namespace quorvel::linux_impl
