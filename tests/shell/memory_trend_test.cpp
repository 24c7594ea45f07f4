#include "memory_trend.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::testing {
namespace {

// Rest levels as the interface test measures them: after 120 openings, then after every 40 more.
std::vector<RestLevel> levels_from(const std::vector<double>& mb) {
  std::vector<RestLevel> out;
  for (std::size_t i = 0; i < mb.size(); ++i) out.push_back({120 + 40 * static_cast<int>(i), mb[i]});
  return out;
}

// A level `step` MB higher from `from` openings on.
std::vector<double> stepping(double base, double step, int from) {
  std::vector<double> out;
  for (int n = 120; n <= 400; n += 40) out.push_back(base + (n >= from ? step : 0));
  return out;
}

// `per_opening` MB more with every opening, each level off by `off` MB either way, in turn.
std::vector<double> keeping(double per_opening, double off) {
  std::vector<double> out;
  for (int n = 120; n <= 400; n += 40) out.push_back(150 + per_opening * (n - 120) + (out.size() % 2 ? off : -off));
  return out;
}

struct Case {
  const char* name;
  std::vector<double> mb;
  Trend trend;    // the judgement the test would stop at
  int judged_at;  // after this many openings
};

// Judges level after level as the interface test does, until a judgement other than needs_more.
std::pair<Trend, int> judged(const std::vector<RestLevel>& all) {
  std::vector<RestLevel> so_far;
  for (const RestLevel& level : all) {
    so_far.push_back(level);
    if (Trend trend = judge_trend(so_far); trend != Trend::needs_more) return {trend, level.openings};
  }
  return {Trend::needs_more, all.empty() ? 0 : all.back().openings};
}

TEST(MemoryTrendTest, ALevelReachedLateIsToldFromMemoryEveryOpeningKeeps) {
  const Case cases[] = {
      // Recorded: the web process outside its threads' heaps, beside a loaded machine's other work.
      {"flat from the warm-up on, the last level 3 MB up", {66.6, 66.8, 67.6, 70.6}, Trend::flat, 240},
      {"one level 8 MB above the others, the last", {150, 150, 150, 158}, Trend::flat, 240},
      {"creeping by 0.05 MB per opening", keeping(0.05, 1), Trend::flat, 240},
      // A loaded machine: the rest stood 26 MB higher from 200 openings on and held.
      {"steps up by 26 MB once, then holds", {146.3, 147.0, 172.1, 172.3, 172.8, 172.0, 172.5}, Trend::flat, 320},
      {"steps up in the batch before the first judgement, then holds", stepping(150, 26, 240), Trend::flat, 360},
      {"steps up by 26 MB every 120 openings", {150, 150, 150, 176, 176, 176, 202, 202}, Trend::growing, 400},
      {"keeps 0.2 MB per opening, each level off by 4 MB", keeping(0.2, 4), Trend::growing, 400},
      {"keeps 0.15 MB per opening", keeping(0.15, 0), Trend::growing, 400},
      {"keeps 0.2 MB per opening, flat for one batch", {175.8, 176.1, 193.0, 201.2, 209.9, 217.5, 226.0, 233.8},
       Trend::growing, 400},
      // Recorded: the web process outside its threads' heaps with the page keeping 0.2 MB with every
      // opening.
      {"keeps 0.2 MB per opening", {92.1, 100.7, 110.6, 118.6, 128.7, 135.9, 146.9, 154.4}, Trend::growing, 400},
      {"not yet four levels", {150, 150, 150}, Trend::needs_more, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [trend, at] = judged(levels_from(c.mb));
    EXPECT_EQ(trend, c.trend);
    EXPECT_EQ(at, c.judged_at);
  }
}

TEST(MemoryTrendTest, GrowthPerOpeningIsTheSlopeOverTheLastLevels) {
  // 0.2 MB per opening over the last four; the steep start lies outside them.
  const std::vector<RestLevel> levels{{0, 60}, {40, 140}, {80, 148}, {120, 156}, {160, 164}};
  EXPECT_NEAR(growth_per_opening(levels, 4), 0.2, 1e-9);
  EXPECT_GT(growth_per_opening(levels, 5), 0.5);
  EXPECT_EQ(growth_per_opening(std::vector<RestLevel>{{120, 150}}, 4), 0);
  EXPECT_EQ(growth_per_opening(std::vector<RestLevel>{{120, 150}, {120, 170}}, 4), 0);
}

}  // namespace
}  // namespace quorvel::testing
