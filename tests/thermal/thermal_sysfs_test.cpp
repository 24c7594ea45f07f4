// Hardware-monitor chips and thermal zones read from a fixture /sys tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/thermal_sysfs.hpp"
#include "support/temp_dir.hpp"
#include "thermal/thermal.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Creates the file's parent folders, then writes the text, replacing any earlier content.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Inputs are millidegrees, so 52000 becomes 52.0. Identifiers read
// /chip/hwmon-number/temperature/sensor-number. coretemp appears as intelcpu, and its "Package id
// 0" label becomes "CPU Package". A sensor without a label is named from its chip and sensor, as
// in "acpitz temp1".
TEST(ThermalSysfs, MonitorChipsAsSensorRows) {
  testing::TempDir dir;
  const fs::path hwmon = dir.path() / "sys/class/hwmon";
  write(hwmon / "hwmon0/name", "acpitz\n");
  write(hwmon / "hwmon0/temp1_input", "27800\n");
  write(hwmon / "hwmon2/name", "coretemp\n");
  write(hwmon / "hwmon2/temp1_label", "Package id 0\n");
  write(hwmon / "hwmon2/temp1_input", "52000\n");
  write(hwmon / "hwmon2/temp2_label", "Core 0\n");
  write(hwmon / "hwmon2/temp2_input", "54000\n");
  fs::create_directories(hwmon / "hwmon2/temp3_input");  // a sensor that cannot be read is skipped
  write(hwmon / "hwmon10/name", "amdgpu\n");
  write(hwmon / "hwmon10/temp1_label", "edge\n");
  write(hwmon / "hwmon10/temp1_input", "61000\n");

  const auto sources = make_linux_thermal_sources(dir.path());
  ASSERT_TRUE(sources->connect_monitors());
  const auto rows = sources->monitor_sensors();
  ASSERT_TRUE(rows);
  // Four rows: acpitz's one, coretemp's two readable ones and amdgpu's one.
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].identifier, "/acpitz/0/temperature/1");
  EXPECT_EQ((*rows)[0].name, "acpitz temp1");
  EXPECT_EQ((*rows)[1].name, "CPU Package");
  EXPECT_EQ((*rows)[1].identifier, "/intelcpu/2/temperature/1");
  EXPECT_EQ((*rows)[1].value, 52.0f);
  EXPECT_EQ((*rows)[3].identifier, "/amdgpu/10/temperature/1");  // numeric order: hwmon10 after hwmon2
  // The package sensor is preferred over the hotter core; the GPU never counts.
  EXPECT_EQ(pick_monitor_temperature(*rows), 52.0f);

  // The tree is read again on each monitor_sensors call. The added k10temp chip and the removed
  // coretemp therefore show up without a new connect.
  write(hwmon / "hwmon3/name", "k10temp\n");
  write(hwmon / "hwmon3/temp1_label", "Tctl\n");
  write(hwmon / "hwmon3/temp1_input", "71250\n");
  write(hwmon / "hwmon3/temp2_label", "Tdie\n");
  write(hwmon / "hwmon3/temp2_input", "61250\n");
  fs::remove_all(hwmon / "hwmon2");
  EXPECT_EQ(pick_monitor_temperature(*sources->monitor_sensors()), 61.25f);  // Tdie before Tctl
}

// Zone temp files hold millidegrees, so 27800 becomes 27.8. cooling_device0 is not a zone and adds
// nothing. With no hwmon class present, the monitors do not connect.
TEST(ThermalSysfs, ZoneCountersInDegreesAndMissingClasses) {
  testing::TempDir dir;
  const fs::path thermal = dir.path() / "sys/class/thermal";
  write(thermal / "thermal_zone0/temp", "27800\n");
  write(thermal / "thermal_zone1/temp", "45000\n");
  fs::create_directories(thermal / "cooling_device0");
  const auto sources = make_linux_thermal_sources(dir.path());
  EXPECT_FALSE(sources->connect_monitors());
  ASSERT_TRUE(sources->open_zone_counters());
  EXPECT_EQ(sources->collect_zone_counters(), (std::vector<double>{27.8, 45.0}));
  EXPECT_FALSE(sources->connect_firmware_zones());

  // With no thermal class at all, opening fails and collecting returns nullopt.
  testing::TempDir bare;  // a container: no thermal class at all
  const auto none = make_linux_thermal_sources(bare.path());
  EXPECT_FALSE(none->open_zone_counters());
  EXPECT_FALSE(none->collect_zone_counters());
}

}  // namespace
}  // namespace quorvel
