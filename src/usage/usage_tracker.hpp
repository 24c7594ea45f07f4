#pragma once
// The usage tracker: every two seconds it looks at the desktop, then drives the session rules.
#include <functional>
#include <memory>
#include <optional>

#include "common/result.hpp"
#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "usage/usage_sampler.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {

// Looks at the desktop; called without the store's lock so that a slow display or bus answer
// never holds up the usage commands.
using DesktopObserver = std::function<TrackerObservation()>;

// One tick: the observation (taken only while tracking is on), then under the store's lock the
// gap rule, the midnight split, the session step and the live row, written in one transaction.
// Does nothing while there is no usable store.
void usage_tracker_tick(UsageStoreSlot& slot, const DesktopObserver& observe);

// The thread body: a tick every 2 s for the life of the process. The desktop connection is opened
// by, and belongs to, this thread.
[[noreturn]] void usage_tracker_thread(UsageStoreSlot& slot, std::shared_ptr<DesktopConnector> desktop,
                                       std::shared_ptr<Processes> processes);

// Starts usage_tracker_thread detached; fails with "failed to spawn thread: <reason>".
Status start_usage_tracker_thread(UsageStoreSlot& slot, std::shared_ptr<DesktopConnector> desktop,
                                  std::shared_ptr<Processes> processes);

}  // namespace quorvel
