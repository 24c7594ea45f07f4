#pragma once
// What the interface changes about screen time: the settings, an application's category, focus
// sessions, the export and clearing. Every function locks the store for its whole body. A change
// that could not be stored is rolled back, in the file and in memory, and says why; the others
// answer their unavailable value when there is no usable store.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {

struct FocusAppTotal {
  std::string app_name;
  std::int64_t seconds = 0;
};

struct ExportRow {
  std::string day, name, category;
  std::int64_t seconds = 0;
};

UsageOutcome<void> configure_usage_tracking(UsageStoreSlot& slot, bool enabled, bool paused, std::int64_t idle_minutes,
                                            std::int64_t retention_days);
UsageOutcome<void> usage_set_category(UsageStoreSlot& slot, std::string_view app_id, std::string_view category);
// The new focus id; 0 without a store or when the next id could not be stored.
std::int64_t usage_focus_begin(UsageStoreSlot& slot);
std::vector<FocusAppTotal> usage_focus_end(UsageStoreSlot& slot, std::int64_t id);
// "json" gives the JSON text, any other kind CSV; "" without a store. Fails, as the report does,
// while the settings have not been read and when the sessions cannot be read ("Screen time could
// not be read (database disk image is malformed)."): an empty export would say there is no usage.
Result<std::string> usage_export(UsageStoreSlot& slot, std::string_view kind);
UsageOutcome<void> usage_clear(UsageStoreSlot& slot);

// The export texts of a list of rows.
std::string export_csv(const std::vector<ExportRow>& rows);
std::string export_json(const std::vector<ExportRow>& rows);

Json to_json(const std::vector<FocusAppTotal>& totals);

}  // namespace quorvel
