/*
 * Binds the start-up calls to the process-wide usage_store_slot(): one opens the database on
 * system_usage_time(), the other starts the tracker thread over that same slot.
 */
#include "usage/usage_startup.hpp"

#include "usage/usage_store.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {

Status open_usage_store_at_startup(const std::filesystem::path& path) {
  return open_usage_store(usage_store_slot(), path, system_usage_time());
}

Status start_usage_tracker(std::shared_ptr<DesktopConnector> desktop, std::shared_ptr<Processes> processes) {
  return start_usage_tracker_thread(usage_store_slot(), std::move(desktop), std::move(processes));
}

}  // namespace quorvel
