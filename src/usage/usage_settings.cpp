/*
 * Screen-time settings and data commands, each run through the slot's change_store or with_store.
 * configure_usage_tracking applies and persists the four preferences, purges old sessions and
 * closes the open session when tracking stops. Focus begin and end set or clear the store's
 * current focus id; each runs a step with no sample, so only the gap rule and the tick time act.
 * The next tick's session step splits the session when the id differs. usage_export turns per-day,
 * per-app totals into CSV or JSON, and usage_clear deletes all sessions and resets the in-memory
 * session state.
 */
#include "usage/usage_settings.hpp"

#include <limits>

#include "usage/usage_sessions.hpp"
#include "usage/usage_sql.hpp"

namespace quorvel {
namespace {

// ?1 is bound once and written to both columns, so the override and the current category agree.
constexpr const char* kSetCategory = "UPDATE apps SET category_override = ?1, category = ?1, updated_at = ?2 WHERE id = ?3";
// Per-app totals for one focus, hidden apps excluded, largest first.
constexpr const char* kFocusTotals =
    "SELECT a.name, SUM(s.duration_seconds) FROM sessions s\n"
    "JOIN apps a ON a.id = s.app_id\n"
    "WHERE a.hidden = 0 AND s.focus_id = ?1\n"
    "GROUP BY s.app_id ORDER BY SUM(s.duration_seconds) DESC";
// Uses the override when one is set; one row per day and app.
constexpr const char* kExport =
    "SELECT s.day, a.name, COALESCE(a.category_override, a.category), SUM(s.duration_seconds)\n"
    "FROM sessions s JOIN apps a ON a.id = s.app_id\n"
    "WHERE a.hidden = 0\n"
    "GROUP BY s.day, s.app_id ORDER BY s.day, SUM(s.duration_seconds) DESC";

// The session step without a sample: only the gap rule and the tick time act.
Status observe_without_sample(UsageStore& store) {
  // Idle 0 with no sample closes only on a gap; last_sample_at becomes now.
  return usage_record_all(store, usage_observe_foreground(store, store.time().now_secs(), 0, std::nullopt));
}

// RFC 4180: a field with a comma, a double quote or a line break goes in quotes, quotes doubled.
void append_quoted(std::string& out, std::string_view field) {
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_csv_field(std::string& out, std::string_view field) {
  // Only fields containing a comma, a quote, CR or LF are quoted.
  if (field.find_first_of(",\"\r\n") == std::string_view::npos)
    out += field;
  else
    append_quoted(out, field);
}

}  // namespace

UsageOutcome<void> configure_usage_tracking(UsageStoreSlot& slot, bool enabled, bool paused, std::int64_t idle_minutes,
                                            std::int64_t retention_days) {
  return slot.change_store([&](UsageStore& store) -> Status {
    store.enabled = enabled;
    store.paused = paused;
    store.retention_days = retention_days;
    // idle_minutes of 0 or less turns the idle rule off and is stored as 0; 15 becomes 900
    // seconds.
    store.idle_threshold_secs = idle_minutes > 0 ? std::optional<std::int64_t>(sat_mul(idle_minutes, 60)) : std::nullopt;
    const std::pair<const char*, std::string> prefs[] = {
        {"enabled", enabled ? "1" : "0"},
        {"paused", paused ? "1" : "0"},
        {"idle_secs", std::to_string(store.idle_threshold_secs.value_or(0))},
        {"retention_days", std::to_string(retention_days)},
    };
    for (const auto& [key, value] : prefs)
      if (Status stored = store.pref_set(key, value); !stored) return stored;
    // The purge runs on every call, using the retention just set.
    if (Status purged = store.usage_purge_old_sessions(); !purged) return purged;
    // Paused or switched off: the session in progress ends at the last tick that saw it.
    if (!enabled || paused) return usage_record_all(store, usage_close_for_pause(store));
    return {};
  });
}

UsageOutcome<void> usage_set_category(UsageStoreSlot& slot, std::string_view app_id, std::string_view category) {
  return slot.change_store([&](UsageStore& store) -> Status {
    Stmt q(store, kSetCategory);
    q.bind(1, category).bind(2, store.time().now_secs()).bind(3, app_id);
    if (!q.run()) return fail(store.last_error());
    return {};
  });
}

std::int64_t usage_focus_begin(UsageStoreSlot& slot) {
  return slot
      .change_store([](UsageStore& store) -> Result<std::int64_t> {
        // The id handed out is the stored next_focus_id; only its successor is persisted.
        const std::int64_t id = store.next_focus_id;
        store.next_focus_id = sat_add(id, 1);
        store.current_focus_id = id;
        // The id is used up only once the next one is stored: a restart must never hand it out again.
        if (Status stored = store.pref_set("next_focus", std::to_string(store.next_focus_id)); !stored)
          return fail(stored.error());
        (void)observe_without_sample(store);
        return id;
      })
      .value_or(0);
}

std::vector<FocusAppTotal> usage_focus_end(UsageStoreSlot& slot, std::int64_t id) {
  return slot
      .with_store([&](UsageStore& store) {
        // The focus ends whatever can be stored: sessions must not go on carrying its id.
        (void)observe_without_sample(store);
        // Cleared before the query, so the totals still include every row carrying this id.
        store.current_focus_id.reset();
        std::vector<FocusAppTotal> totals;
        Stmt q(store, kFocusTotals);
        q.bind(1, id);
        while (q.step() == SQLITE_ROW) {
          auto name = q.text(0);
          auto seconds = q.integer(1);
          // Rows whose name or sum reads as null are skipped.
          if (name && seconds) totals.push_back(FocusAppTotal{std::move(*name), *seconds});
        }
        return totals;
      })
      .value_or(std::vector<FocusAppTotal>{});
}

Result<std::string> usage_export(UsageStoreSlot& slot, std::string_view kind) {
  auto rows = slot.with_store([](UsageStore& store) -> Result<std::vector<ExportRow>> {
    Stmt q(store, kExport);
    if (!q.ok()) return fail(store.last_error());
    std::vector<ExportRow> out;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      auto day = q.text(0), name = q.text(1), category = q.text(2);
      auto seconds = q.integer(3);
      if (day && name && category && seconds) out.push_back(ExportRow{std::move(*day), std::move(*name), std::move(*category), *seconds});
    }
    // The loop stops on anything other than SQLITE_ROW; only SQLITE_DONE means every row was read.
    if (rc != SQLITE_DONE) return fail(store.last_error());
    return out;
  });
  // No store: an empty export, not an error; a failed statement below becomes a NotStored refusal.
  if (!rows && rows.error().kind == UsageStoreError::Kind::Unavailable) return std::string();
  if (!rows) return fail(usage_refusal("Screen time could not be read", rows.error()));
  if (!*rows) return fail(usage_refusal("Screen time could not be read", {UsageStoreError::Kind::NotStored, rows->error()}));
  return kind == "json" ? export_json(**rows) : export_csv(**rows);
}

UsageOutcome<void> usage_clear(UsageStoreSlot& slot) {
  return slot.change_store([](UsageStore& store) -> Status {
    if (store.exec("DELETE FROM sessions") != SQLITE_OK)
      return fail(store.last_error());
    // The open session and the live-row state are reset, so no later write refers to a deleted
    // row.
    store.open_session.reset();
    store.live_row_id.reset();
    store.live_row_started_at = 0;
    return {};
  });
}

std::string export_csv(const std::vector<ExportRow>& rows) {
  std::string out = "date,app,category,duration_seconds\n";
  for (const auto& r : rows) {
    append_csv_field(out, r.day);
    out.push_back(',');
    // The app name is always quoted; date and category only when needed.
    append_quoted(out, r.name);
    out.push_back(',');
    append_csv_field(out, r.category);
    out.push_back(',');
    out += std::to_string(r.seconds);
    out.push_back('\n');
  }
  return out;
}

std::string export_json(const std::vector<ExportRow>& rows) {
  // An empty list gives "[]" without line breaks.
  if (rows.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out += "  {\n    \"app\": " + json_string(r.name) + ",\n    \"category\": " + json_string(r.category) +
           ",\n    \"date\": " + json_string(r.day) + ",\n    \"durationSeconds\": " + std::to_string(r.seconds) + "\n  }";
    // A comma follows every object but the last.
    out += i + 1 < rows.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

Json to_json(const std::vector<FocusAppTotal>& totals) {
  Json out = Json::array();
  for (const auto& t : totals) out.push_back(Json{{"appName", t.app_name}, {"seconds", t.seconds}});
  return out;
}

}  // namespace quorvel
