/*
 * Turns successive readings of interface byte counters into the receive and send rates of one
 * interface, and publishes them to a process-wide slot. A detached thread builds a list with
 * usable_net_samples and passes it to NetRateSelector::pass about once a second. pass keeps the
 * previous list and its time, and pairs each current row with the previous row of the same luid.
 * It picks the busiest interface, breaking near ties by physical, then default route, then the
 * last choice. Results land in network_rates_slot, which readers poll without waiting on the
 * thread.
 */
#include "system/network_rates.hpp"

#include <pthread.h>

#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

#include "common/thread_pool.hpp"

namespace quorvel {
namespace {

// Passes closer together than this publish nothing, but they still replace the stored list, so the
// next pass measures from the newer sample.
constexpr float kMinElapsedSeconds = 0.4f;
// A winner whose combined rate is at most this counts as idle, and the fallback choice decides
// instead.
constexpr std::uint64_t kIdleFloor = 256;  // bytes per second

struct RowRate {
  float down = 0;
  float up = 0;
  // down + up, cut to an integer by saturating_u64.
  std::uint64_t total = 0;  // for comparisons
};

std::uint64_t saturating_u64(float value) {
  if (!(value > 0)) return 0;  // negative or not a number
  // The literal is 2^64, and converting a float at or above it to uint64 is undefined, so it
  // clamps to the maximum instead.
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Returns 6/5 of the rate, so one rate beats another only by more than 20 percent: for 1000 the
// band is 1200, and a rival needs 1201. The multiply saturates before the division, so large rates
// do not wrap.
std::uint64_t band_of(std::uint64_t rate) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t times6 = rate > max / 6 ? max : rate * 6;
  return times6 / 5;
}

// Linear search by luid. The pointer refers into `previous` and is valid only while that vector is
// alive and unchanged.
const NetSample* counterpart(const std::vector<NetSample>& previous, std::uint64_t luid) {
  for (const NetSample& row : previous)
    if (row.luid == luid) return &row;
  return nullptr;
}

// A counter that went backwards gives 0 for that direction, not a huge difference. Example:
// in_bytes going from 5000 to 8000 over 0.5 s gives down = 6000 bytes per second.
RowRate rate_of(const NetSample& now, const NetSample& before, float elapsed) {
  const std::uint64_t in = now.in_bytes >= before.in_bytes ? now.in_bytes - before.in_bytes : 0;
  const std::uint64_t out = now.out_bytes >= before.out_bytes ? now.out_bytes - before.out_bytes : 0;
  RowRate r;
  r.down = static_cast<float>(in) / elapsed;
  r.up = static_cast<float>(out) / elapsed;
  r.total = saturating_u64(r.down + r.up);
  return r;
}

}  // namespace

NetworkRatesSlot& network_rates_slot() {
  static NetworkRatesSlot* const slot = new NetworkRatesSlot();  // the sampler thread outlives exit
  return *slot;
}

// Keeps the table's order. A nullopt route set marks every sample as off the default route.
std::vector<NetSample> usable_net_samples(const std::optional<std::vector<NetInterface>>& interfaces,
                                          const std::optional<std::set<std::string>>& default_routes) {
  std::vector<NetSample> samples;
  if (!interfaces) return samples;
  for (const NetInterface& nic : *interfaces) {
    if (nic.loopback || !nic.up || !nic.connected) continue;
    samples.push_back({nic.id, nic.in_bytes, nic.out_bytes, nic.physical,
                       default_routes && default_routes->contains(nic.name)});
  }
  return samples;
}

std::optional<NetworkRates> NetRateSelector::pass(Instant now, std::vector<NetSample> current) {
  std::optional<NetworkRates> published;
  if (previous_) {
    // A clock that did not advance gives 0 elapsed, which is below the minimum, so nothing is
    // published.
    const float elapsed = now > previous_at_ ? std::chrono::duration<float>(now - previous_at_).count() : 0.0f;
    if (elapsed >= kMinElapsedSeconds) {
      const NetSample* best = nullptr;
      RowRate best_rate;
      // Interfaces new since the previous pass have no counterpart and are skipped this pass.
      for (const NetSample& row : current) {
        const NetSample* before = counterpart(*previous_, row.luid);
        if (!before) continue;
        const RowRate rate = rate_of(row, *before, elapsed);
        if (!best) {
          best = &row;
          best_rate = rate;
          continue;
        }
        // A rate more than 20 percent above the leader wins, and one more than 20 percent below
        // loses. Inside the band, physical beats virtual, then default route wins, then the
        // interface chosen before keeps its place. Example: leader 1000 and row 1100 are in band,
        // so with equal flags the row wins only if it is choice_.
        bool take = false;
        if (rate.total > band_of(best_rate.total)) {
          take = true;
        } else if (best_rate.total > band_of(rate.total)) {
          take = false;
        } else if (row.physical != best->physical) {
          take = row.physical;
        } else if (row.default_route != best->default_route) {
          take = row.default_route;
        } else {
          take = row.luid == choice_;
        }
        if (take) {
          // best points into `current`, which stays alive until it is moved at the end of the
          // pass.
          best = &row;
          best_rate = rate;
        }
      }

      std::uint64_t chosen = 0;
      if (best && best_rate.total > kIdleFloor) {
        published = NetworkRates{best_rate.down, best_rate.up};
        chosen = best->luid;
      } else {
        // Everything is idle: stay on the interface shown before, else the likeliest one.
        const NetSample* fallback = nullptr;
        if (choice_ != 0) fallback = counterpart(current, choice_);
        if (!fallback)
          for (const NetSample& row : current)
            if (row.default_route) {
              fallback = &row;
              break;
            }
        if (!fallback)
          for (const NetSample& row : current)
            if (row.physical) {
              fallback = &row;
              break;
            }
        // The fallback also needs a previous sample; without one the pass publishes zeros rather
        // than nothing.
        const NetSample* before = fallback ? counterpart(*previous_, fallback->luid) : nullptr;
        if (before) {
          const RowRate rate = rate_of(*fallback, *before, elapsed);
          published = NetworkRates{rate.down, rate.up};
          chosen = fallback->luid;
        } else {
          published = NetworkRates{0, 0};
        }
      }
      // A zero publication without a fallback leaves choice_ as it was, so the interface shown
      // last is still preferred later.
      if (chosen != 0) choice_ = chosen;
    }
  }
  previous_ = std::move(current);
  previous_at_ = now;
  return published;
}

void network_throughput_sampler_thread(std::shared_ptr<SystemInfo> info) {
  NetRateSelector selector;
  for (;;) {
    (void)run_loop_step([&] {
      const auto now = std::chrono::steady_clock::now();
      auto interfaces = info->network_interfaces();
      std::optional<std::set<std::string>> routes;
      if (interfaces) routes = info->default_route_interfaces();
      // Nothing is written when pass returns nullopt, so the slot keeps its last rates. Routes are
      // queried only when the interface table was read.
      if (auto rates = selector.pass(now, usable_net_samples(interfaces, routes))) network_rates_slot().set(*rates);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void start_network_sampler(std::shared_ptr<SystemInfo> info) {
  static std::once_flag once;
  // call_once is used up even by a null info or a failed spawn, so later calls never start the
  // thread.
  std::call_once(once, [&] {
    if (!info) return;
    try {
      std::thread thread(network_throughput_sampler_thread, std::move(info));
      // The thread is named through native_handle before detach, while the handle is still
      // joinable.
      pthread_setname_np(thread.native_handle(), "net-rate");
      thread.detach();
    } catch (const std::system_error&) {
      // The rates stay 0 for the rest of the process.
    }
  });
}

}  // namespace quorvel
