/*
 * A detached thread keeps one PulseAudio connection at a time on its own pa_mainloop. Each time
 * the server reports a change, it lists the sources, the recording streams and the default
 * devices' mute. Results go into State atomics that PulseWatch reads without blocking. State is
 * shared through shared_ptr by the thread and the PulseWatch, so it lives until both are done with
 * it. When a connection ends, readings fall back to unknown and the thread reconnects after
 * kReconnectDelay, until the destructor sets `stopping` and wakes the loop.
 */
#include "platform/linux/pulse_watch.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/thread_pool.hpp"
#include "privacy/sensor_status.hpp"

namespace quorvel::linux_impl {

namespace {
// Pause before reconnecting. A stop cuts it short.
constexpr auto kReconnectDelay = std::chrono::seconds(2);
}  // namespace

struct PulseWatch::State {
  std::atomic<bool> recording{false};
  std::atomic<MuteReading> sink_mute{MuteReading::Unavailable};
  std::atomic<MuteReading> source_mute{MuteReading::Unavailable};
  // Number of complete rounds published.
  std::atomic<unsigned long> listings{0};
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards `loop` (so a stop can wake it), `told` and the waits
  std::condition_variable stopped;
  std::condition_variable first_told;
  bool told = false;  // a listing arrived, or a connection ended without one
  // first_known_mute measures its bound from here, not from the moment it is called.
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  pa_mainloop* loop = nullptr;

  // Only the first call notifies, and `told` never goes back to false.
  void tell() {
    std::lock_guard lock(mutex);
    if (told) return;
    told = true;
    first_told.notify_all();
  }
};

namespace {

using State = PulseWatch::State;

// One connection's worth of listing: sources, recording streams, default output, default input,
// one after the other; a change announced meanwhile asks for another round once this one is done.
struct Session {
  State* state = nullptr;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  bool listing = false;
  bool again = false;
  std::vector<CaptureSource> sources;
  std::vector<CaptureStream> streams;
  MuteReading sink_mute = MuteReading::Unavailable;
  MuteReading source_mute = MuteReading::Unavailable;

  // Starts a round of four chained requests, each sent from the previous one's callback. Changes
  // that arrive during a round set `again`, so however many arrive, only one more round follows.
  void list() {
    if (listing) {
      again = true;
      return;
    }
    listing = true;
    sources.clear();
    streams.clear();
    sink_mute = source_mute = MuteReading::Unavailable;
    // A request that cannot be sent ends the round without publishing it.
    if (!next(pa_context_get_source_info_list(context, on_source, this))) done(false);
  }

  static void on_source(pa_context* c, const pa_source_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol != 0) {
      // A negative eol means the listing failed, so the round ends unpublished.
      if (eol < 0 || !s->next(pa_context_get_source_output_info_list(c, on_stream, s))) s->done(false);
      return;
    }
    if (!info) return;
    const char* cls = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
    // A source counts as a monitor when it monitors a sink or its device class is "monitor".
    // microphone_recording receives this flag with each source.
    const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX || (cls && std::strcmp(cls, "monitor") == 0);
    s->sources.push_back({info->index, monitor});
  }

  static void on_stream(pa_context* c, const pa_source_output_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol == 0) {
      // Each recording stream is kept as its source index and whether it is corked.
      if (info) s->streams.push_back({info->source, info->corked != 0});
      return;
    }
    if (eol < 0 || !s->next(pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", on_sink, s))) s->done(false);
  }

  // A missing default device ends its query with an error: that is "no such device", not a failure.
  static void on_sink(pa_context* c, const pa_sink_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol == 0) {
      if (info) s->sink_mute = info->mute ? MuteReading::Muted : MuteReading::NotMuted;
      return;
    }
    if (!s->next(pa_context_get_source_info_by_name(c, "@DEFAULT_SOURCE@", on_default_source, s))) s->done(false);
  }

  static void on_default_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol == 0) {
      if (info) s->source_mute = info->mute ? MuteReading::Muted : MuteReading::NotMuted;
      return;
    }
    s->done(true);
  }

  // Returns false when the request could not be sent. Otherwise its callback carries the round on,
  // and only this reference is dropped.
  bool next(pa_operation* op) {
    if (!op) return false;
    pa_operation_unref(op);
    return true;
  }

  // One round ends: publish it when it went through, then start the round asked for meanwhile.
  void done(bool complete) {
    listing = false;
    // An incomplete round leaves the previously published readings in place.
    if (complete) {
      state->recording.store(microphone_recording(streams, sources));
      state->sink_mute.store(sink_mute);
      state->source_mute.store(source_mute);
      // Counted before tell(), so a woken waiter already sees this round in listings().
      state->listings.fetch_add(1);
      state->tell();
    }
    if (again) {
      again = false;
      list();
    }
  }

  // Any subscribed event, whatever it is, starts a full relisting.
  static void on_change(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
    static_cast<Session*>(data)->list();
  }

  static void on_state(pa_context* c, void* data) {
    auto* s = static_cast<Session*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(c, on_change, s);
        // SERVER: a change of default device.
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                                              PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        // The subscription's reply is not awaited.
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        s->list();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Makes pa_mainloop_iterate return a negative value, which ends serve_one_connection's
        // loop.
        pa_mainloop_quit(s->loop, 1);
        break;
      default:
        break;
    }
  }
};

// Connects once and serves the connection until it breaks or the watch is dropped.
void serve_one_connection(State& state) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return;
  {
    std::lock_guard lock(state.mutex);
    // Published under the mutex so the destructor can wake this loop.
    state.loop = loop;
  }
  Session session{&state, loop};
  session.context = pa_context_new(pa_mainloop_get_api(loop), "Quorvel");
  if (session.context) {
    pa_context_set_state_callback(session.context, Session::on_state, &session);
    if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      int result = 0;
      // Blocks in iterate until an event arrives. The destructor's wakeup makes it return so
      // `stopping` is checked again.
      while (!state.stopping.load() && pa_mainloop_iterate(loop, 1, &result) >= 0) {
      }
    }
    // The callbacks are cleared first so none can reach `session` after this function returns.
    pa_context_set_state_callback(session.context, nullptr, nullptr);
    pa_context_set_subscribe_callback(session.context, nullptr, nullptr);
    pa_context_disconnect(session.context);
    pa_context_unref(session.context);
  }
  {
    std::lock_guard lock(state.mutex);
    // Cleared under the mutex before the loop is freed, so the destructor never wakes a freed
    // loop.
    state.loop = nullptr;
  }
  pa_mainloop_free(loop);
}

void watch(std::shared_ptr<State> state) {
  while (!state->stopping.load()) {
    // A connection whose handling throws is given up like a broken one.
    (void)run_loop_step([&] { serve_one_connection(*state); });
    // No server, or it went away: nothing can be told.
    state->recording.store(false);
    state->sink_mute.store(MuteReading::Unavailable);
    state->source_mute.store(MuteReading::Unavailable);
    // Also wakes first_known_mute waiters when no server answers, so they need not wait out the
    // whole bound.
    state->tell();
    std::unique_lock lock(state->mutex);
    // Sleeps kReconnectDelay, or until the destructor signals a stop.
    state->stopped.wait_for(lock, kReconnectDelay, [&] { return state->stopping.load(); });
  }
}

}  // namespace

std::shared_ptr<PulseWatch> PulseWatch::start() {
  auto state = std::make_shared<State>();
  // The thread holds its own reference to State, so the State outlives a PulseWatch destroyed
  // first.
  std::thread([state] {
    name_this_thread("pulse-watch");
    watch(state);
  }).detach();
  return std::shared_ptr<PulseWatch>(new PulseWatch(state));
}

PulseWatch::~PulseWatch() {
  // Done under the mutex so the loop cannot be freed between the check and the wakeup.
  std::lock_guard lock(state_->mutex);
  state_->stopping.store(true);
  if (state_->loop) pa_mainloop_wakeup(state_->loop);
  state_->stopped.notify_all();
}

bool PulseWatch::recording() const { return state_->recording.load(); }

MuteReading PulseWatch::mute(AudioDirection direction) const {
  return (direction == AudioDirection::Render ? state_->sink_mute : state_->source_mute).load();
}

// Waits until the first listing or the first ended connection, but no later than `started +
// bound`. If that time has already passed, it returns at once. The answer is whatever is known
// then, Unavailable when nothing is.
MuteReading PulseWatch::first_known_mute(AudioDirection direction, std::chrono::milliseconds bound) const {
  {
    std::unique_lock lock(state_->mutex);
    state_->first_told.wait_until(lock, state_->started + bound, [&] { return state_->told; });
  }
  return mute(direction);
}

bool PulseWatch::told() const {
  std::lock_guard lock(state_->mutex);
  return state_->told;
}

// Callers can compare two values to see whether a new round was published in between.
unsigned long PulseWatch::listings() const { return state_->listings.load(); }

}  // namespace quorvel::linux_impl
