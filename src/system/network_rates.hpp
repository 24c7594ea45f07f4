#pragma once
// The network throughput sampler "net-rate": once a second it reads the interface counters and
// publishes the receive and send rates of the interface that carries the traffic.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/guarded.hpp"
#include "platform/system.hpp"

namespace quorvel {

struct NetworkRates {
  float down = 0;  // bytes per second
  float up = 0;
};

// The process-wide slot the sampler writes and system_stats reads. Thread-safe.
using NetworkRatesSlot = Guarded<NetworkRates>;

NetworkRatesSlot& network_rates_slot();

// One usable interface in one pass.
struct NetSample {
  std::uint64_t luid = 0;
  std::uint64_t in_bytes = 0;
  std::uint64_t out_bytes = 0;
  bool physical = false;
  bool default_route = false;
};

// The interfaces worth measuring: up, connected and not loopback, with their default-route flag.
// `interfaces` nullopt (the table could not be read) gives an empty list.
std::vector<NetSample> usable_net_samples(const std::optional<std::vector<NetInterface>>& interfaces,
                                          const std::optional<std::set<std::string>>& default_routes);

// The sampler's memory from pass to pass.
class NetRateSelector {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // One pass over the current list at `now`; the rates to publish, or nullopt when nothing is
  // published this pass (the first pass, or one too soon after the previous).
  std::optional<NetworkRates> pass(Instant now, std::vector<NetSample> current);
  std::uint64_t choice() const { return choice_; }

 private:
  std::optional<std::vector<NetSample>> previous_;
  Instant previous_at_{};
  std::uint64_t choice_ = 0;
};

// Thread body of "net-rate": a pass, then one second of sleep, for the life of the process.
void network_throughput_sampler_thread(std::shared_ptr<SystemInfo> info);
// Starts "net-rate" at most once per process; a failed start is not retried.
void start_network_sampler(std::shared_ptr<SystemInfo> info);

}  // namespace quorvel
