// Which interface the network figure follows, pass by pass.
#include <gtest/gtest.h>

#include "system/network_rates.hpp"

namespace quorvel {
namespace {

using Instant = NetRateSelector::Instant;
using std::chrono::milliseconds;

const Instant t0{};

NetSample row(std::uint64_t luid, std::uint64_t in, std::uint64_t out, bool physical, bool default_route) {
  return {luid, in, out, physical, default_route};
}

// Two passes one second apart: a baseline at 0 bytes, then `second`.
struct TwoPasses {
  NetRateSelector selector;
  std::optional<NetworkRates> run(const std::vector<NetSample>& first, const std::vector<NetSample>& second) {
    EXPECT_FALSE(selector.pass(t0, first));  // the first pass is only a baseline
    return selector.pass(t0 + std::chrono::seconds(1), second);
  }
};

TEST(NetRateSelector, BandAndTieBreaks) {
  struct Case {
    const char* what;
    std::vector<NetSample> now;  // counters after one second; the baseline holds the same rows at 0
    std::uint64_t chosen;
    float down;
  };
  const Case cases[] = {
      {"within the band the default route decides between two physical rows",
       {row(1, 10000, 0, true, true), row(2, 11000, 0, true, false)}, 1, 10000},
      {"beyond a fifth more the faster row wins",
       {row(1, 10000, 0, true, true), row(2, 12500, 0, true, false)}, 2, 12500},
      {"exactly a fifth more stays within the band",
       {row(1, 10000, 0, true, true), row(2, 12000, 0, true, false)}, 1, 10000},
      {"physical is compared before the default route",
       {row(9, 10000, 0, false, true), row(1, 10500, 0, true, false)}, 1, 10500},
      {"a full tie keeps the earlier row", {row(1, 5000, 0, true, true), row(2, 5000, 0, true, true)}, 1, 5000},
      {"upload counts toward the rate", {row(1, 400, 100, true, true), row(2, 100, 9000, true, false)}, 2, 100},
  };
  for (const Case& c : cases) {
    std::vector<NetSample> baseline = c.now;
    for (NetSample& s : baseline) s.in_bytes = s.out_bytes = 0;
    TwoPasses passes;
    const auto rates = passes.run(baseline, c.now);
    ASSERT_TRUE(rates) << c.what;
    EXPECT_EQ(passes.selector.choice(), c.chosen) << c.what;
    EXPECT_EQ(rates->down, c.down) << c.what;
  }
}

TEST(NetRateSelector, ATieFollowsThePreviousChoice) {
  NetRateSelector selector;
  selector.pass(t0, {row(1, 0, 0, true, true), row(2, 0, 0, true, true)});
  selector.pass(t0 + std::chrono::seconds(1), {row(1, 1000, 0, true, true), row(2, 5000, 0, true, true)});
  ASSERT_EQ(selector.choice(), 2u);
  const auto rates =
      selector.pass(t0 + std::chrono::seconds(2), {row(1, 6000, 0, true, true), row(2, 10000, 0, true, true)});
  EXPECT_EQ(selector.choice(), 2u);
  EXPECT_EQ(rates->down, 5000.0f);
}

TEST(NetRateSelector, IdleInterfacesFallBack) {
  // Nothing chosen yet: the first default-route row, even at a trickle.
  NetRateSelector fresh;
  fresh.pass(t0, {row(1, 0, 0, true, false), row(2, 0, 0, false, true)});
  auto rates = fresh.pass(t0 + std::chrono::seconds(1), {row(1, 100, 0, true, false), row(2, 50, 0, false, true)});
  EXPECT_EQ(fresh.choice(), 2u);
  EXPECT_EQ(rates->down, 50.0f);

  // Without a default route, the first physical row.
  NetRateSelector no_route;
  no_route.pass(t0, {row(5, 0, 0, false, false), row(6, 0, 0, true, false)});
  rates = no_route.pass(t0 + std::chrono::seconds(1), {row(5, 10, 0, false, false), row(6, 20, 0, true, false)});
  EXPECT_EQ(no_route.choice(), 6u);
  EXPECT_EQ(rates->down, 20.0f);

  // A previous choice wins over both; its small rate is shown.
  NetRateSelector sticky;
  sticky.pass(t0, {row(1, 0, 0, true, true), row(2, 0, 0, true, false)});
  sticky.pass(t0 + std::chrono::seconds(1), {row(1, 0, 0, true, true), row(2, 50000, 0, true, false)});
  ASSERT_EQ(sticky.choice(), 2u);
  rates = sticky.pass(t0 + std::chrono::seconds(2), {row(1, 100, 0, true, true), row(2, 50200, 0, true, false)});
  EXPECT_EQ(sticky.choice(), 2u);
  EXPECT_EQ(rates->down, 200.0f);

  // The chosen interface is gone and the fallback row is new this pass: 0 and 0, and the choice
  // stays for when the interface returns.
  rates = sticky.pass(t0 + std::chrono::seconds(3), {row(3, 0, 0, true, true), row(1, 100, 0, true, true)});
  EXPECT_EQ(rates->down, 0.0f);
  EXPECT_EQ(rates->up, 0.0f);
  EXPECT_EQ(sticky.choice(), 2u);
}

TEST(NetRateSelector, TimingCountersAndMissingTables) {
  NetRateSelector selector;
  EXPECT_FALSE(selector.pass(t0, {row(1, 0, 0, true, true)}));
  // Too soon: nothing published, and the next pass measures against this one.
  EXPECT_FALSE(selector.pass(t0 + milliseconds(300), {row(1, 3000, 0, true, true)}));
  auto rates = selector.pass(t0 + milliseconds(800), {row(1, 4000, 0, true, true)});
  ASSERT_TRUE(rates);
  EXPECT_EQ(rates->down, 2000.0f);  // 1000 bytes over half a second

  // A counter that went backwards (the interface was reset) is no traffic.
  rates = selector.pass(t0 + milliseconds(1800), {row(1, 10, 10, true, true)});
  EXPECT_EQ(rates->down, 0.0f);

  // An unreadable table: 0 and 0, the choice kept for when the interface returns.
  rates = selector.pass(t0 + milliseconds(2800), usable_net_samples(std::nullopt, std::nullopt));
  EXPECT_EQ(rates->down, 0.0f);
  EXPECT_EQ(selector.choice(), 1u);
  EXPECT_FALSE(selector.pass(t0 + milliseconds(2900), {}));
}

TEST(NetSamples, OnlyUpConnectedNonLoopbackInterfaces) {
  const std::vector<NetInterface> nics = {
      {1, "lo", 5, 5, true, true, true, false},
      {2, "enp3s0", 100, 200, false, true, true, true},
      {3, "wlp4s0", 1, 1, false, true, false, true},   // no carrier
      {4, "docker0", 0, 0, false, false, false, false},  // down
      {7, "tun0", 9, 9, false, true, true, false},
  };
  const auto samples = usable_net_samples(nics, std::set<std::string>{"tun0", "lo"});
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].luid, 2u);
  EXPECT_TRUE(samples[0].physical);
  EXPECT_FALSE(samples[0].default_route);
  EXPECT_EQ(samples[1].luid, 7u);
  EXPECT_TRUE(samples[1].default_route);
  // Without a route table no row carries the default route.
  EXPECT_FALSE(usable_net_samples(nics, std::nullopt)[1].default_route);
}

}  // namespace
}  // namespace quorvel
