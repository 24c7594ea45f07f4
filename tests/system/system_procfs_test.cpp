// The /proc and /sys readings over fixture trees in the kernel's own formats.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "platform/linux/system_procfs.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::fixture_path;
using testing::TempDir;

// Parent folders are created first, so any relative path under a tree can be written directly.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Tree is a fake file system root: the proc/ and sys/ files are laid out under it, and it is
// passed as both arguments to make_linux_system_info.
struct Tree {
  TempDir dir;
  const fs::path& root() const { return dir.path(); }
  void file(const std::string& relative, const std::string& text) const { write(root() / relative, text); }
  void copy(const std::string& fixture, const std::string& relative) const {
    fs::create_directories((root() / relative).parent_path());
    // copy_file fails when the target already exists, so each fixture is copied into a tree only
    // once; later changes use file().
    fs::copy_file(fixture_path("proc/" + fixture), root() / relative);
  }
  std::shared_ptr<SystemInfo> info() const { return make_linux_system_info(root(), root()); }
};

TEST(SystemProcfs, CpuTimesCountIowaitAsIdleAndLeaveGuestOut) {
  Tree tree;
  tree.copy("stat", "proc/stat");
  const auto times = tree.info()->cpu_times();
  ASSERT_TRUE(times);
  // The aggregate cpu line's idle (2734051) and iowait (4129) columns are summed as idle time.
  EXPECT_EQ(times->idle, 2734051u + 4129u);
  // The total covers user, nice, system, idle, iowait, irq, softirq and steal, and leaves out the
  // guest columns that follow.
  EXPECT_EQ(times->total, 84823u + 1120 + 30542 + 2734051 + 4129 + 0 + 1862 + 0);

  // A stat file with no cpu line gives no reading.
  tree.file("proc/stat", "intr 1 2 3\n");
  EXPECT_FALSE(tree.info()->cpu_times());
}

TEST(SystemProcfs, MemoryFromMeminfo) {
  Tree tree;
  tree.copy("meminfo", "proc/meminfo");
  const auto memory = tree.info()->memory();
  ASSERT_TRUE(memory);
  // meminfo counts in kB, so each value is multiplied by 1024.
  EXPECT_EQ(memory->total_bytes, 16318480ull * 1024);
  EXPECT_EQ(memory->available_bytes, 12238860ull * 1024);

  // An old kernel without MemAvailable: free memory stands in.
  tree.file("proc/meminfo", "MemTotal: 2000 kB\nMemFree: 500 kB\n");
  // Without MemAvailable, MemFree of 500 kB gives 512000 bytes.
  EXPECT_EQ(tree.info()->memory()->available_bytes, 500u * 1024);
  tree.file("proc/meminfo", "MemFree: 500 kB\n");
  // Without MemTotal there is no reading at all.
  EXPECT_FALSE(tree.info()->memory());
}

TEST(SystemProcfs, BatteryPercentTable) {
  struct Supply {
    // An empty field means that file is not written, so each case can leave out files a real
    // kernel omits.
    std::string name, type, scope, present, capacity, energy_now, energy_full, status;
  };
  struct Case {
    const char* what;
    std::vector<Supply> supplies;
    std::optional<int> percent;
  };
  const Supply ac{"AC", "Mains", "", "", "", "", "", ""};
  const Supply bat0{"BAT0", "Battery", "", "1", "64", "", "", "Discharging"};
  // For two batteries, energy is summed: (50000000 + 0) / (50000000 + 30000000) = 62.5%, which
  // reads as 63. A Device-scope battery, an empty slot and mains power alone give nothing, and 104
  // is capped at 100.
  const Case cases[] = {
      {"desktop: mains only", {ac}, std::nullopt},
      {"laptop battery", {ac, bat0}, 64},
      {"charging battery reads its charge", {{"BAT0", "Battery", "", "1", "37", "", "", "Charging"}}, 37},
      {"battery slot empty", {{"BAT0", "Battery", "", "0", "0", "", "", "Unknown"}}, std::nullopt},
      {"mouse battery is not the system's",
       {ac, {"hidpp_battery_0", "Battery", "Device", "1", "90", "", "", "Discharging"}}, std::nullopt},
      {"two batteries by energy",
       {{"BAT0", "Battery", "", "1", "100", "50000000", "50000000", ""},
        {"BAT1", "Battery", "", "1", "0", "0", "30000000", ""}},
       63},
      {"capacity above 100 is capped", {{"BAT0", "Battery", "", "1", "104", "", "", "Full"}}, 100},
  };
  for (const Case& c : cases) {
    Tree tree;
    // The class folder exists even when no supply is written, so the desktop case sees an empty
    // class rather than a missing one.
    fs::create_directories(tree.root() / "sys/class/power_supply");
    for (const Supply& s : c.supplies) {
      const std::string base = "sys/class/power_supply/" + s.name + "/";
      tree.file(base + "type", s.type + "\n");
      if (!s.scope.empty()) tree.file(base + "scope", s.scope + "\n");
      if (!s.present.empty()) tree.file(base + "present", s.present + "\n");
      if (!s.capacity.empty()) tree.file(base + "capacity", s.capacity + "\n");
      if (!s.energy_now.empty()) tree.file(base + "energy_now", s.energy_now + "\n");
      if (!s.energy_full.empty()) tree.file(base + "energy_full", s.energy_full + "\n");
      if (!s.status.empty()) tree.file(base + "status", s.status + "\n");
    }
    const auto percent = tree.info()->battery_percent();
    if (c.percent) {
      ASSERT_TRUE(percent) << c.what;
      EXPECT_EQ(*percent, *c.percent) << c.what;
    } else {
      EXPECT_FALSE(percent) << c.what;
    }
  }
  // This tree lacks even sys/class/power_supply, which must also give no percent.
  Tree none;  // no power_supply class at all (a container)
  EXPECT_FALSE(none.info()->battery_percent());
}

TEST(SystemProcfs, NetworkInterfacesWithTheirStateAndDefaultRoutes) {
  Tree tree;
  tree.copy("net_dev", "proc/net/dev");
  tree.copy("net_route", "proc/net/route");
  tree.copy("ipv6_route", "proc/net/ipv6_route");
  struct Nic {
    const char* name;
    int index;
    const char* flags;
    const char* carrier;  // null: the file cannot be read (interface down)
    bool device;
  };
  // Each interface gets an index, a flags word and, when it is up, a carrier file; docker0 has no
  // carrier file, like a real interface that is down.
  for (const Nic& n : {Nic{"lo", 1, "0x9", "1", false}, Nic{"enp3s0", 2, "0x1003", "1", true},
                       Nic{"wlp4s0", 3, "0x1003", "1", true}, Nic{"docker0", 4, "0x1002", nullptr, false},
                       Nic{"tun0", 7, "0x1091", "1", false}}) {
    const std::string base = std::string("sys/class/net/") + n.name + "/";
    tree.file(base + "ifindex", std::to_string(n.index) + "\n");
    tree.file(base + "flags", std::string(n.flags) + "\n");
    if (n.carrier) tree.file(base + "carrier", std::string(n.carrier) + "\n");
    // A device subfolder marks a physical interface, so only enp3s0 and wlp4s0 get one.
    if (n.device) fs::create_directories(tree.root() / (base + "device"));
  }
  const auto nics = tree.info()->network_interfaces();
  ASSERT_TRUE(nics);
  ASSERT_EQ(nics->size(), 5u);
  // The indices below assume the interfaces come back in the order lo, enp3s0, wlp4s0, docker0,
  // tun0.
  const NetInterface& lo = (*nics)[0];
  EXPECT_EQ(lo.name, "lo");
  EXPECT_TRUE(lo.loopback);
  const NetInterface& wired = (*nics)[1];
  EXPECT_EQ(wired.name, "enp3s0");
  EXPECT_EQ(wired.id, 2u);
  // The byte counters come from the net_dev fixture, not from sys files.
  EXPECT_EQ(wired.in_bytes, 912837261u);
  EXPECT_EQ(wired.out_bytes, 48123312u);
  EXPECT_TRUE(wired.up && wired.connected && wired.physical && !wired.loopback);
  const NetInterface& bridge = (*nics)[3];
  EXPECT_FALSE(bridge.up);
  EXPECT_FALSE(bridge.connected);
  const NetInterface& tunnel = (*nics)[4];
  EXPECT_TRUE(tunnel.up && tunnel.connected);
  EXPECT_FALSE(tunnel.physical);

  // The wired IPv4 default and the tunnel's IPv6 default; the Wi-Fi default is a reject route and
  // the loopback's IPv6 default is unreachable.
  EXPECT_EQ(tree.info()->default_route_interfaces(), (std::set<std::string>{"enp3s0", "tun0"}));

  Tree empty;
  // With no proc/net files, both readings are absent rather than empty.
  EXPECT_FALSE(empty.info()->network_interfaces());
  EXPECT_FALSE(empty.info()->default_route_interfaces());
}

// The routing socket and the files describe this machine's interfaces alike; counters only grow,
// so each lies between the files read just before and just after.
TEST(SystemProcfs, TheRoutingSocketListsTheSameInterfacesAsTheFiles) {
  TempDir dir;
  // Both readers use this machine's real root; the third argument makes the second one list links
  // through the routing socket instead of the files.
  const auto files = make_linux_system_info("/", dir.path());
  const auto socket = make_linux_system_info("/", dir.path(), /*netlink_links=*/true);
  for (int round = 0; round < 2; ++round) {  // the second answers from a kept socket and cache
    const auto before = files->network_interfaces();
    const auto got = socket->network_interfaces();
    const auto after = files->network_interfaces();
    // Reading the files before and after the socket lets the socket's counters be bracketed even
    // though traffic continues.
    ASSERT_TRUE(before && got && after);
    ASSERT_FALSE(got->empty());
    ASSERT_EQ(got->size(), before->size());
    for (const NetInterface& nic : *got) {
      SCOPED_TRACE(nic.name);
      const auto same = [&](const NetInterface& o) { return o.name == nic.name; };
      const auto b = std::find_if(before->begin(), before->end(), same);
      const auto a = std::find_if(after->begin(), after->end(), same);
      ASSERT_TRUE(b != before->end() && a != after->end());
      // The identity and state fields are compared only with the first file read, so this assumes
      // no interface changes state during the test.
      EXPECT_EQ(nic.id, b->id);
      EXPECT_EQ(nic.loopback, b->loopback);
      EXPECT_EQ(nic.up, b->up);
      EXPECT_EQ(nic.connected, b->connected);
      EXPECT_EQ(nic.physical, b->physical);
      // Counters only grow, so the socket's values must lie between the two file readings.
      EXPECT_LE(b->in_bytes, nic.in_bytes);
      EXPECT_LE(nic.in_bytes, a->in_bytes);
      EXPECT_LE(b->out_bytes, nic.out_bytes);
      EXPECT_LE(nic.out_bytes, a->out_bytes);
    }
  }
}

TEST(SystemProcfs, DiskSpaceOfTheHomeFileSystem) {
  TempDir dir;
  // The second argument names the folder whose file system is measured; here it is a fresh
  // temporary folder.
  const auto disk = make_linux_system_info("/", dir.path())->disk_space();
  ASSERT_TRUE(disk);
  EXPECT_GT(disk->total_bytes, 0u);
  EXPECT_LE(disk->free_to_caller_bytes, disk->total_bytes);
  // A folder that does not exist gives no disk reading.
  EXPECT_FALSE(make_linux_system_info("/", dir.path() / "missing")->disk_space());
}

}  // namespace
}  // namespace quorvel
