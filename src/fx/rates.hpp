#pragma once
// exchange_rates: US-dollar rates of the converter's currencies, cached for six hours. When a
// refresh fails the last good rates are served again, of any age.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/http.hpp"
#include "common/json.hpp"

namespace quorvel {

struct CurrencyRate {
  std::string code;     // as the service keyed it
  double per_usd = 0.0;  // > 0
};

struct RatesReport {
  bool ok = false;
  std::vector<CurrencyRate> rates;  // ascending code order
  std::string date;
};

Json rates_report_json(const RatesReport& report);

inline constexpr std::chrono::seconds kRatesFreshFor{21600};

// The last successful report and the monotonic instant it was stored. Thread-safe; the lock is
// held only to test, copy or store, never across a request.
class RatesCache {
 public:
  // The stored report when less than six whole hours old at `now`.
  std::optional<RatesReport> fresh(std::chrono::steady_clock::time_point now) const;
  // The stored report of any age.
  std::optional<RatesReport> any() const;
  void store(RatesReport report, std::chrono::steady_clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::optional<RatesReport> report_;
  std::chrono::steady_clock::time_point stored_at_{};
};
RatesCache& rates_cache();

// QUORVEL_RATES_URL, else the production service.
std::string rates_base_url();
// "<base>/v1/latest?from=USD&to=EUR,GBP,..." with the 21 currencies in the converter's order.
std::string rates_request_url(const std::string& base);

// The service's reply read whatever its status: a report with ok true, or nothing when the body
// is not JSON, has no "rates" object, or no rate above 0.
std::optional<RatesReport> read_rates_reply(std::string_view body);

// Largest reply read: 21 rates are under 1 KB; a longer reply is a failed request.
inline constexpr std::size_t kRatesReplyCap = 256 * 1024;

// The client for one request: 8 s, "Quorvel/0.1", replies up to kRatesReplyCap. A failure to
// build it takes the failure path.
HttpClientOptions rates_client_options();
using RatesClientFactory = std::function<Result<HttpClient>()>;
Result<HttpClient> make_rates_client();

RatesReport exchange_rates(RatesCache& cache, const Clock& clock, const std::string& base_url,
                           const RatesClientFactory& make_client = make_rates_client);

}  // namespace quorvel
