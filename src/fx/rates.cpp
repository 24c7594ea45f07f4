/*
 * Serves US-dollar exchange rates. exchange_rates returns the shared RatesCache's report while it
 * is under kRatesFreshFor old. Otherwise it builds a client, fetches rates_request_url, reads the
 * body with read_rates_reply and stores the result. When any of that fails it serves the last
 * stored report of any age, or an empty report with ok false. rates_report_json shapes a report
 * for the page.
 */
#include "fx/rates.hpp"

#include "common/json_read.hpp"

namespace quorvel {

Json rates_report_json(const RatesReport& report) {
  Json rates = Json::array();
  for (const auto& r : report.rates) {
    Json row;
    row["code"] = r.code;
    row["perUsd"] = json_f64(r.per_usd);
    rates.push_back(std::move(row));
  }
  Json j;
  j["ok"] = report.ok;
  j["rates"] = std::move(rates);
  // An empty string when the reply had no date.
  j["date"] = report.date;
  return j;
}

std::optional<RatesReport> RatesCache::fresh(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!report_) return std::nullopt;
  // Whole seconds, as a clock that only counts seconds would see them.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - stored_at_);
  if (age >= kRatesFreshFor) return std::nullopt;
  return report_;
}

std::optional<RatesReport> RatesCache::any() const {
  std::lock_guard lock(mutex_);
  return report_;
}

void RatesCache::store(RatesReport report, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  report_ = std::move(report);
  stored_at_ = now;
}

RatesCache& rates_cache() {
  static RatesCache* const cache = new RatesCache();  // outlives pool jobs at exit
  return *cache;
}

std::string rates_base_url() { return service_base_url("QUORVEL_RATES_URL", "https://api.frankfurter.dev"); }

std::string rates_request_url(const std::string& base) {
  return base +
         "/v1/latest?from=USD&to=EUR,GBP,INR,JPY,CAD,AUD,CHF,CNY,SGD,HKD,NZD,KRW,THB,MXN,ZAR,SEK,TRY,BRL,PHP,MYR,IDR";
}

std::optional<RatesReport> read_rates_reply(std::string_view body) {
  auto reply = parse_json(body);
  if (!reply) return std::nullopt;
  const JsonIn* rates = json_object(*reply, "rates");
  if (!rates) return std::nullopt;
  RatesReport report;
  report.ok = true;
  // A missing or non-text date becomes "".
  report.date = json_text(*reply, "date").value_or("");
  // JsonIn keeps object keys in byte order, which is the order the rates are listed in.
  for (auto it = rates->begin(); it != rates->end(); ++it) {
    // Non-numbers and rates of 0 or below are skipped, so a "JPY": 0 entry leaves JPY out.
    auto value = as_number(it.value());
    if (value && *value > 0) report.rates.push_back({it.key(), *value});
  }
  // A reply with no usable rate takes the failure path, like a body that is not JSON.
  if (report.rates.empty()) return std::nullopt;
  return report;
}

HttpClientOptions rates_client_options() {
  using namespace std::chrono_literals;
  return {.total_timeout = 8s, .user_agent = "Quorvel/0.1", .max_body_bytes = kRatesReplyCap};
}

Result<HttpClient> make_rates_client() { return HttpClient::create(rates_client_options()); }

RatesReport exchange_rates(RatesCache& cache, const Clock& clock, const std::string& base_url,
                           const RatesClientFactory& make_client) {
  // The monotonic clock keeps changes to the wall clock from ageing or renewing the cache.
  if (auto cached = cache.fresh(clock.monotonic())) return *cached;

  std::optional<RatesReport> fetched;
  if (auto client = make_client()) {
    // A failure to build the client, to fetch or to read the reply leaves `fetched` empty.
    if (auto reply = client->get(rates_request_url(base_url))) fetched = read_rates_reply(reply->body);
  }
  if (fetched) {
    // The time is read after the request, so the age counts from when the reply arrived.
    cache.store(*fetched, clock.monotonic());
    return *fetched;
  }
  if (auto stale = cache.any()) return *stale;
  // The default report: ok false and no rates.
  return RatesReport{};
}

}  // namespace quorvel
