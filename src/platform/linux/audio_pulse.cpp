/*
 * Reads and sets the mute of the default PulseAudio sink and source, and the sink's volume, over
 * one blocking connection kept across calls. The querying calls serialise on mutex_ and go through
 * with_connection, which reopens a missing or broken Connection and drops it after a body that
 * yields nothing. Inside, run_until pumps a private pa_mainloop until a callback marks its state
 * done or the shared deadline passes. The mute watch is apart from this: watch() starts one
 * PulseWatch under watch_mutex_ and hands it out shared, and last_known_mute reads from it.
 */
#include "platform/linux/audio_pulse.hpp"

#include <pulse/pulseaudio.h>

#include "platform/linux/pulse_watch.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <type_traits>

namespace quorvel::linux_impl {
namespace {

// Bounds a whole call, connecting included, because with_connection takes the deadline once and
// passes it to open and to every request in the body; it also bounds last_known_mute's wait for
// the watch's first reading.
constexpr auto kCallTimeout = std::chrono::seconds(2);
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

// What one query of a device gives.
struct DeviceState {
  // done ends the wait; found guards against a second entry overwriting the first, and stays false
  // when the listing ends without a device.
  bool done = false;
  bool found = false;
  bool muted = false;
  pa_cvolume volume{};
};

template <class Info>
void on_device_info(pa_context*, const Info* info, int eol, void* data) {
  auto* state = static_cast<DeviceState*>(data);
  // A nonzero eol ends the listing, on success or on error; either way the wait stops, and found
  // tells the two apart for the caller.
  if (eol != 0) {
    state->done = true;
    return;
  }
  if (info && !state->found) {
    state->found = true;
    state->muted = info->mute != 0;
    state->volume = info->volume;
  }
}

struct Outcome {
  bool done = false;
  bool ok = false;
};

// Only done and ok are written, so one Outcome serves every set request whose callback reports
// plain success.
void on_success(pa_context*, int success, void* data) {
  auto* outcome = static_cast<Outcome*>(data);
  outcome->done = true;
  outcome->ok = success != 0;
}

}  // namespace

struct PulseAudioEndpoints::Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  ~Connection() {
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
  }

  // A failed or terminated context never becomes ready again, so run_until gives up at once
  // instead of waiting out the deadline.
  bool broken() const {
    const pa_context_state_t s = pa_context_get_state(context);
    return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
  }

  // Runs the loop until `finished` or the deadline; false on timeout or a broken connection.
  bool run_until(const std::function<bool()>& finished, std::chrono::steady_clock::time_point deadline) {
    while (!finished()) {
      if (broken()) return false;
      // The time left becomes the poll timeout: 1.5 s left gives 1500000 µs, well within int since
      // the deadline is at most two seconds away.
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // prepare, poll and dispatch are one loop iteration split into steps so that the poll can be
      // given the time left.
      if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop) < 0) return false;
      if (pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
  }

  // Any failure returns nullptr, and the destructor of the half-made Connection frees whatever was
  // made; PA_CONTEXT_NOAUTOSPAWN keeps a missing server from being started.
  static std::unique_ptr<Connection> open(std::chrono::steady_clock::time_point deadline) {
    auto c = std::make_unique<Connection>();
    c->loop = pa_mainloop_new();
    if (!c->loop) return nullptr;
    c->context = pa_context_new(pa_mainloop_get_api(c->loop), "Quorvel");
    if (!c->context) return nullptr;
    if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    Connection* raw = c.get();
    if (!c->run_until([raw] { return pa_context_get_state(raw->context) == PA_CONTEXT_READY; }, deadline)) return nullptr;
    return c;
  }

  // Waits for `operation` (which the loop completes through its callback) to finish.
  bool finish(pa_operation* operation, const bool& done, std::chrono::steady_clock::time_point deadline) {
    // A null operation means the request was never sent.
    if (!operation) return false;
    const bool finished = run_until([&done] { return done; }, deadline);
    // Cancelling keeps the callback from firing later into caller state that lives on the caller's
    // stack and is about to go away.
    if (!finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
  }
};

PulseAudioEndpoints::PulseAudioEndpoints() = default;
PulseAudioEndpoints::~PulseAudioEndpoints() = default;

namespace {

// Runs `body` with a live connection under the lock; a failed call drops the connection so the
// next call starts afresh.
using Deadline = std::chrono::steady_clock::time_point;

// Body returns an optional: an empty one resets the connection, while an engaged false keeps it.
template <class Connection, class Body>
std::invoke_result_t<Body&, Connection&, Deadline> with_connection(std::unique_ptr<Connection>& connection, Body body) {
  const Deadline deadline = std::chrono::steady_clock::now() + kCallTimeout;
  if (connection && connection->broken()) connection.reset();
  if (!connection) connection = Connection::open(deadline);
  if (!connection) return {};
  auto result = body(*connection, deadline);
  if (!result) connection.reset();
  return result;
}

}  // namespace

MuteReading PulseAudioEndpoints::is_muted(AudioDirection direction) {
  std::lock_guard lock(mutex_);
  std::optional<bool> muted = with_connection(connection_, [direction](Connection& c, Deadline deadline) -> std::optional<bool> {
    DeviceState state;
    pa_operation* op = direction == AudioDirection::Render
                           ? pa_context_get_sink_info_by_name(c.context, kDefaultSink, on_device_info<pa_sink_info>, &state)
                           : pa_context_get_source_info_by_name(c.context, kDefaultSource,
                                                                on_device_info<pa_source_info>, &state);
    // A missing default device also yields nullopt, so it drops the connection and the next call
    // reconnects.
    if (!c.finish(op, state.done, deadline) || !state.found) return std::nullopt;
    return state.muted;
  });
  if (!muted) return MuteReading::Unavailable;
  return *muted ? MuteReading::Muted : MuteReading::NotMuted;
}

std::shared_ptr<PulseWatch> PulseAudioEndpoints::watch() {
  std::lock_guard lock(watch_mutex_);
  if (!watch_) {
    // A failed start leaves watch_ null, so a later call tries again.
    try {
      watch_ = PulseWatch::start();
    } catch (...) {
      // No thread for it now: the next poll tries again.
    }
  }
  return watch_;
}

void PulseAudioEndpoints::start_watching() { (void)watch(); }

MuteReading PulseAudioEndpoints::last_known_mute(AudioDirection direction) {
  std::shared_ptr<PulseWatch> watching = watch();
  return watching ? watching->first_known_mute(direction, kCallTimeout) : MuteReading::Unavailable;
}

// Only a watch that has told its first reading answers without waiting; one not started yet is
// left to the reading itself, which starts it.
bool PulseAudioEndpoints::last_known_mute_at_hand() {
  std::lock_guard lock(watch_mutex_);
  return watch_ && watch_->told();
}

std::optional<float> PulseAudioEndpoints::volume_scalar() {
  std::lock_guard lock(mutex_);
  return with_connection(connection_, [](Connection& c, Deadline deadline) -> std::optional<float> {
    DeviceState state;
    pa_operation* op = pa_context_get_sink_info_by_name(c.context, kDefaultSink, on_device_info<pa_sink_info>, &state);
    if (!c.finish(op, state.done, deadline) || !state.found) return std::nullopt;
    // The loudest channel as a slider position: 1.0 is the server's 100 %.
    return static_cast<float>(static_cast<double>(pa_cvolume_max(&state.volume)) / PA_VOLUME_NORM);
  });
}

// The role is unused here.
bool PulseAudioEndpoints::set_mute(AudioDirection direction, AudioRole, bool mute) {
  std::lock_guard lock(mutex_);
  // The server has one default device per direction, whatever the role.
  return with_connection(connection_, [&](Connection& c, Deadline deadline) -> std::optional<bool> {
           Outcome outcome;
           pa_operation* op =
               direction == AudioDirection::Render
                   ? pa_context_set_sink_mute_by_name(c.context, kDefaultSink, mute, on_success, &outcome)
                   : pa_context_set_source_mute_by_name(c.context, kDefaultSource, mute, on_success, &outcome);
           if (!c.finish(op, outcome.done, deadline)) return std::nullopt;
           return outcome.ok;
         })
      .value_or(false);
}

bool PulseAudioEndpoints::set_volume_scalar(float scalar) {
  // Rejects negative values and NaN, since NaN fails every comparison.
  if (!(scalar >= 0.0f)) return false;
  std::lock_guard lock(mutex_);
  return with_connection(connection_, [scalar](Connection& c, Deadline deadline) -> std::optional<bool> {
           DeviceState state;
           pa_operation* op =
               pa_context_get_sink_info_by_name(c.context, kDefaultSink, on_device_info<pa_sink_info>, &state);
           if (!c.finish(op, state.done, deadline)) return std::nullopt;
           // A missing sink gives an engaged false: the call fails but the connection is kept.
           if (!state.found) return false;
           // Scaling keeps the balance between channels; an all-silent sink gets the level on each.
           const auto level = static_cast<pa_volume_t>(std::lround(static_cast<double>(scalar) * PA_VOLUME_NORM));
           pa_cvolume volume = state.volume;
           pa_cvolume_scale(&volume, level);
           Outcome outcome;
           // The same deadline covers both the read and this write, so the pair stays within
           // kCallTimeout.
           op = pa_context_set_sink_volume_by_name(c.context, kDefaultSink, &volume, on_success, &outcome);
           if (!c.finish(op, outcome.done, deadline)) return std::nullopt;
           return outcome.ok;
         })
      .value_or(false);
}

}  // namespace quorvel::linux_impl
