/*
 * Drives the open session kept in UsageStore. Every closing path goes through close_open_session,
 * which moves the session out, clamps its end to no earlier than its start and drops it when under
 * one second. The finished sessions are collected in a list the caller passes to usage_record_all.
 * usage_observe_foreground applies the gap rule before updating last_sample_at, so the gap is
 * measured from the previous tick. usage_write_live_row mirrors the open session to disk, using
 * the live_row_* fields to rewrite the same row.
 */
#include "usage/usage_sessions.hpp"

namespace quorvel {
namespace {

// Takes the open session out of the store and finishes it at `at`; shorter than a second is
// dropped without trace.
void close_open_session(UsageStore& store, std::int64_t at, std::vector<FinishedSession>& out) {
  if (!store.open_session) return;
  // The session is moved out and reset before the duration check, so a sub-second session is gone
  // as well.
  OpenSession s = std::move(*store.open_session);
  store.open_session.reset();
  const std::int64_t end = at > s.started_at ? at : s.started_at;
  if (sat_sub(end, s.started_at) < 1) return;
  out.push_back(FinishedSession{s.focus_id, std::move(s.app_id), std::move(s.name), std::move(s.process_name),
                                std::move(s.category), s.started_at, end});
}

}  // namespace

std::vector<FinishedSession> usage_close_after_gap(UsageStore& store, std::int64_t now) {
  std::vector<FinishedSession> closed;
  // Example: last tick at 100 and now 121 gives a gap of 21, so the session ends at 100, not 121.
  if (store.last_sample_at && sat_sub(now, *store.last_sample_at) >= kSampleGapLimitSecs)
    close_open_session(store, *store.last_sample_at, closed);
  return closed;
}

std::vector<FinishedSession> usage_observe_foreground(UsageStore& store, std::int64_t now, std::int64_t idle_secs,
                                                      const std::optional<ForegroundSample>& sample) {
  std::vector<FinishedSession> closed = usage_close_after_gap(store, now);
  store.last_sample_at = now;
  // Closes at now, so the idle minutes before the threshold are still credited; with no threshold
  // the idle rule never acts.
  if (store.idle_threshold_secs && idle_secs >= *store.idle_threshold_secs) {
    close_open_session(store, now, closed);
    return closed;
  }
  if (!sample) return closed;
  const std::string id = normalize_app_id(sample->exe_name);
  // The notch itself in front: the time counts for the application that was in front before it.
  if (id == kSelfAppId) return closed;
  if (is_lock_screen_process(id)) {
    close_open_session(store, now, closed);
    return closed;
  }
  // The same app continues only within the same focus; a change of current_focus_id splits it even
  // when the app is the same.
  if (store.open_session && store.open_session->app_id == id && store.open_session->focus_id == store.current_focus_id)
    return closed;
  close_open_session(store, now, closed);
  store.open_session = OpenSession{store.current_focus_id, id, sample->display_name, sample->exe_name, sample->category, now};
  return closed;
}

std::vector<FinishedSession> usage_split_at_midnight(UsageStore& store, std::int64_t now) {
  std::vector<FinishedSession> closed;
  if (!store.open_session) return closed;
  const std::int64_t offset = store.time().local_offset_secs();
  if (format_day_key(sat_add(store.open_session->started_at, offset)) == format_day_key(sat_add(now, offset))) return closed;
  const std::int64_t local = sat_add(now, offset);
  // Floor modulo. Example: local -3600 gives into_day 82800, so local midnight is -86400, which is
  // then shifted back to UTC by the offset.
  std::int64_t into_day = local % 86400;
  if (into_day < 0) into_day += 86400;
  const std::int64_t midnight = sat_sub(sat_sub(local, into_day), offset);
  // Copied before close_open_session moves it out, so it can restart at midnight.
  OpenSession kept = *store.open_session;
  close_open_session(store, midnight, closed);
  // A clock set back into an earlier day gives a midnight before the start: the session ends
  // there with nothing to keep.
  if (kept.started_at < midnight) {
    kept.started_at = midnight;
    store.open_session = std::move(kept);
  }
  return closed;
}

std::vector<FinishedSession> usage_close_for_pause(UsageStore& store) {
  std::vector<FinishedSession> closed;
  // Ends at the last tick; with no tick yet it ends at its start, and the zero length drops it.
  if (store.open_session) close_open_session(store, store.last_sample_at.value_or(store.open_session->started_at), closed);
  return closed;
}

std::vector<FinishedSession> usage_end_open_session(UsageStore& store, std::int64_t now) {
  std::vector<FinishedSession> closed;
  close_open_session(store, now, closed);
  return closed;
}

void usage_write_live_row(UsageStore& store, std::int64_t now) {
  if (!store.open_session) return;
  const OpenSession& s = *store.open_session;
  const bool same = store.live_row_started_at == s.started_at;
  // Throttle: the same session with a known row is rewritten at most every 2 s. A new session, or
  // a previous write that failed and cleared the row id, writes at once.
  if (same && store.live_row_id && sat_sub(now, store.live_row_written_at) < 2) return;
  const std::int64_t end = now > s.started_at ? now : s.started_at;
  if (sat_sub(end, s.started_at) < 1) return;
  const FinishedSession snapshot{s.focus_id, s.app_id, s.name, s.process_name, s.category, s.started_at, end};
  // The row id is passed only for the same session, so a new session gets a new row.
  const WriteOutcome outcome = store.usage_write_session(snapshot, same ? store.live_row_id : std::nullopt);
  store.live_row_id = outcome.written ? std::optional<std::int64_t>(outcome.row_id) : std::nullopt;
  store.live_row_started_at = s.started_at;
  store.live_row_written_at = now;
}

Status usage_record_all(UsageStore& store, const std::vector<FinishedSession>& sessions) {
  Status all;
  for (const auto& s : sessions)
    if (Status stored = store.usage_record_if_not_self(s); !stored && all) all = stored;
  return all;
}

}  // namespace quorvel
