/*
 * Keeps a live answer to whether any capture stream records from a microphone, from a detached
 * thread that owns one PulseAudio connection at a time. The thread runs a mainloop in which a
 * Session lists the sources, then the source outputs, and feeds both to microphone_recording;
 * subscribed source and source-output changes start further rounds. The result and a round count
 * sit in atomics in State, which the thread and the watch share through shared_ptr. When the
 * connection ends, the thread clears the answer, waits two seconds and reconnects, until the
 * destructor sets stopping.
 */
#include "platform/linux/capture_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "privacy/sensor_status.hpp"

namespace quorvel::linux_impl {

namespace {
constexpr auto kReconnectDelay = std::chrono::seconds(2);
}  // namespace

struct PulseCaptureWatch::State {
  std::atomic<bool> recording{false};
  std::atomic<unsigned long> listings{0};
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards `loop` (so a stop can wake it) and the reconnect wait
  std::condition_variable stopped;
  // Non-null only while serve_one_connection runs that loop, so the destructor has something to
  // wake.
  pa_mainloop* loop = nullptr;
};

namespace {

using State = PulseCaptureWatch::State;

// One connection's worth of listing: the two lists are taken one after the other, and a change
// announced meanwhile asks for another round once this one is done.
struct Session {
  State* state = nullptr;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // True while a round is in flight; `again` records changes that arrive meanwhile.
  bool listing = false;
  bool again = false;
  std::vector<CaptureSource> sources;
  std::vector<CaptureStream> streams;

  void list() {
    if (listing) {
      again = true;
      return;
    }
    listing = true;
    sources.clear();
    streams.clear();
    // on_source receives each source and then starts the outputs' list; with no operation started,
    // listing is cleared so the next change can start a round.
    pa_operation* op = pa_context_get_source_info_list(context, on_source, this);
    if (op) pa_operation_unref(op);
    else listing = false;
  }

  static void on_source(pa_context* c, const pa_source_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    // A failed source listing ends the round without touching `recording` or `listings`.
    if (eol < 0) {
      s->listing = false;
      return;
    }
    if (eol > 0) {
      pa_operation* op = pa_context_get_source_output_info_list(c, on_stream, s);
      if (op) pa_operation_unref(op);
      else s->listing = false;
      return;
    }
    if (!info) return;
    const char* cls = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
    // A source counts as a monitor when it monitors a sink or its device class says so.
    const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX || (cls && std::strcmp(cls, "monitor") == 0);
    s->sources.push_back({info->index, monitor});
  }

  static void on_stream(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* s = static_cast<Session*>(data);
    if (eol == 0) {
      if (info) s->streams.push_back({info->source, info->corked != 0});
      return;
    }
    s->listing = false;
    // Only a complete listing updates the answer; a failed one leaves the previous value.
    if (eol > 0) {
      s->state->recording.store(microphone_recording(s->streams, s->sources));
      s->state->listings.fetch_add(1);
    }
    // Any number of changes during a round collapse into one further round.
    if (s->again) {
      s->again = false;
      s->list();
    }
  }

  static void on_change(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
    static_cast<Session*>(data)->list();
  }

  static void on_state(pa_context* c, void* data) {
    auto* s = static_cast<Session*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(c, on_change, s);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        s->list();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Quitting makes pa_mainloop_iterate return negative, which ends the loop in
        // serve_one_connection.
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
    state.loop = loop;
  }
  Session session{&state, loop};
  session.context = pa_context_new(pa_mainloop_get_api(loop), "Quorvel");
  if (session.context) {
    pa_context_set_state_callback(session.context, Session::on_state, &session);
    if (pa_context_connect(session.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      int result = 0;
      // Blocks for events; the destructor's pa_mainloop_wakeup breaks the block so `stopping` is
      // read again.
      while (!state.stopping.load() && pa_mainloop_iterate(loop, 1, &result) >= 0) {
      }
    }
    // The session lives on this stack, so the callbacks are cleared before disconnecting, and the
    // state change that follows never reaches it.
    pa_context_set_state_callback(session.context, nullptr, nullptr);
    pa_context_set_subscribe_callback(session.context, nullptr, nullptr);
    pa_context_disconnect(session.context);
    pa_context_unref(session.context);
  }
  {
    // Cleared under the mutex before the loop is freed, so the destructor never wakes a freed
    // loop.
    std::lock_guard lock(state.mutex);
    state.loop = nullptr;
  }
  pa_mainloop_free(loop);
}

void watch(std::shared_ptr<State> state) {
  while (!state->stopping.load()) {
    serve_one_connection(*state);
    // No server, or it went away: nothing can be told to be recording.
    state->recording.store(false);
    std::unique_lock lock(state->mutex);
    // The destructor's notify_all cuts the two-second pause short.
    state->stopped.wait_for(lock, kReconnectDelay, [&] { return state->stopping.load(); });
  }
}

}  // namespace

std::shared_ptr<PulseCaptureWatch> PulseCaptureWatch::start() {
  auto state = std::make_shared<State>();
  // The thread holds its own reference to State, so State outlives the watch object.
  std::thread(watch, state).detach();
  return std::shared_ptr<PulseCaptureWatch>(new PulseCaptureWatch(state));
}

PulseCaptureWatch::~PulseCaptureWatch() {
  std::lock_guard lock(state_->mutex);
  state_->stopping.store(true);
  // Holding the mutex keeps the thread from freeing the loop between this check and the wakeup.
  if (state_->loop) pa_mainloop_wakeup(state_->loop);
  state_->stopped.notify_all();
}

bool PulseCaptureWatch::recording() const { return state_->recording.load(); }

unsigned long PulseCaptureWatch::listings() const { return state_->listings.load(); }

}  // namespace quorvel::linux_impl
