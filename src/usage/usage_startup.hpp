#pragma once
// What start-up does for screen time: open the database into the process-wide store, then start
// the tracker thread.
#include <filesystem>
#include <memory>

#include "common/result.hpp"
#include "platform/desktop.hpp"
#include "platform/processes.hpp"

namespace quorvel {

// Opens the usage database at `path` (normally data_dir() / "usage.db") into usage_store_slot(),
// on the process's clock and local zone; a file that cannot be used yet is retried in the
// background. Fails only when that cannot start; start-up stops then.
Status open_usage_store_at_startup(const std::filesystem::path& path);

// Starts the usage tracker over usage_store_slot(); null ports make it keep time without samples.
// Fails with "failed to spawn thread: <reason>".
Status start_usage_tracker(std::shared_ptr<DesktopConnector> desktop, std::shared_ptr<Processes> processes);

}  // namespace quorvel
