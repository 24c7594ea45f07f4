// The DDC/CI adapter's logic over a fake of the libddcutil calls: which monitors it offers, how the
// brightness feature's bytes become levels and back, and that every monitor it opens is closed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/ddc_ddcutil.hpp"

namespace quorvel {
namespace {

using linux_impl::DdcLibrary;

// Each Monitor's address serves as both the detection reference and the open handle, so these stay
// valid only while monitors is not resized between detect() and their use.
class FakeLibrary final : public DdcLibrary {
 public:
  struct Monitor {
    std::string id;
    std::uint16_t current = 0, maximum = 100;
    bool opens = true, answers = true, takes = true;
    std::vector<std::uint8_t> edid = std::vector<std::uint8_t>(128, 0x42);
  };
  std::vector<Monitor> monitors;
  // Records the again argument of each detect() call, in call order.
  std::vector<bool> detections;  // `again` of each detect()
  std::vector<std::string> log;
  int open_handles = 0;

  std::vector<Found> detect(bool again) override {
    detections.push_back(again);
    std::vector<Found> out;
    for (Monitor& m : monitors) out.push_back({&m, m.id, m.edid});
    return out;
  }
  int open(void* ref, void** handle) override {
    auto* m = static_cast<Monitor*>(ref);
    // Opening fails with a negative code. The handle count rises only on success, so a count back
    // at zero shows that every successful open was closed.
    if (!m->opens) return -3;  // the bus is busy
    ++open_handles;
    *handle = m;
    return 0;
  }
  int close(void* handle) override {
    --open_handles;
    log.push_back("close " + static_cast<Monitor*>(handle)->id);
    return 0;
  }
  int get_vcp(void* handle, std::uint8_t code, std::uint8_t& mh, std::uint8_t& ml, std::uint8_t& sh,
              std::uint8_t& sl) override {
    auto* m = static_cast<Monitor*>(handle);
    log.push_back("get " + m->id + " " + std::to_string(code));
    if (!m->answers) return -3020;  // no reply from the monitor
    // The 16-bit maximum and current are split into high and low bytes: 1000 becomes 3 and 232.
    mh = m->maximum >> 8, ml = m->maximum & 0xff, sh = m->current >> 8, sl = m->current & 0xff;
    return 0;
  }
  int set_vcp(void* handle, std::uint8_t code, std::uint8_t hi, std::uint8_t lo) override {
    auto* m = static_cast<Monitor*>(handle);
    log.push_back("set " + m->id + " " + std::to_string(code) + " " + std::to_string(hi) + "," + std::to_string(lo));
    if (!m->takes) return -3020;
    // Rebuilds the level from its two bytes: 2 and 188 give 700.
    m->current = static_cast<std::uint16_t>(hi << 8 | lo);
    return 0;
  }
};

TEST(DdcControl, ReadsAndWritesTheBrightnessFeatureAndClosesWhatItOpens) {
  auto library = std::make_shared<FakeLibrary>();
  // i2c-9 keeps the defaults of 0 of 100 but cannot be opened; it is still listed, so listing does
  // not depend on opening.
  library->monitors = {{"i2c-4", 35, 50}, {"i2c-7", 300, 1000}, {"i2c-9"}};
  library->monitors[2].opens = false;
  auto ddc = linux_impl::make_ddc_control(library);

  const std::vector<DdcMonitor> found = ddc->monitors();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, "i2c-4");
  EXPECT_EQ(found[0].edid, std::vector<std::uint8_t>(128, 0x42));

  auto level = ddc->read("i2c-4");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->current, 35u);
  EXPECT_EQ(level->maximum, 50u);
  EXPECT_EQ(ddc->read("i2c-7")->maximum, 1000u) << "a maximum above 255 keeps its high byte";
  EXPECT_FALSE(ddc->read("i2c-9")) << "a monitor that cannot be opened";
  EXPECT_FALSE(ddc->read("i2c-1")) << "not one it found";

  EXPECT_TRUE(ddc->write("i2c-7", 700));
  EXPECT_EQ(library->monitors[1].current, 700);
  EXPECT_EQ(library->log.back(), "close i2c-7");
  // 16 is the VCP brightness code. 700 goes out as 2,188, and the monitor is closed right after
  // the set.
  EXPECT_EQ(library->log[library->log.size() - 2], "set i2c-7 16 2,188");

  library->monitors[0].answers = false;
  library->monitors[0].takes = false;
  EXPECT_FALSE(ddc->read("i2c-4"));
  EXPECT_FALSE(ddc->write("i2c-4", 10));
  // The failing read and the failing write still closed i2c-4 after opening it.
  EXPECT_EQ(library->open_handles, 0) << "every monitor opened was closed, also after a failure";
}

// The first listing reuses the start-up detection (again false), and each later listing asks for a
// new one. A monitor unplugged in between disappears and can no longer be read.
TEST(DdcControl, LooksForMonitorsAfreshOnEveryListing) {
  auto library = std::make_shared<FakeLibrary>();
  library->monitors = {{"i2c-4"}};
  auto ddc = linux_impl::make_ddc_control(library);
  EXPECT_EQ(ddc->monitors().size(), 1u);
  library->monitors.clear();
  EXPECT_TRUE(ddc->monitors().empty()) << "an unplugged monitor is gone";
  EXPECT_FALSE(ddc->read("i2c-4"));
  EXPECT_EQ(library->detections, (std::vector<bool>{false, true})) << "the first listing uses the start-up detection";
}

}  // namespace
}  // namespace quorvel
