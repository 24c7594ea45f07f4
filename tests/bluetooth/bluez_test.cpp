// The BlueZ adapter against python-dbusmock's bluez5 template on a private bus standing in for
// the system bus, and rfkill from a fixture folder.
#include "platform/linux/bluetooth_bluez.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth/bluetooth.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::run_command;
using testing::spawn_process;
using testing::stop_process;
using testing::wait_until;

int mock(const std::string& method, std::vector<std::string> args) {
  std::vector<std::string> argv{"gdbus", "call", "--system", "--dest", "org.bluez", "--object-path", "/",
                                "--method", "org.bluez.Mock." + method};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

void write_rfkill(const std::filesystem::path& root, const char* soft) {
  std::filesystem::create_directories(root / "rfkill0");
  std::ofstream(root / "rfkill0" / "type") << "bluetooth\n";
  std::ofstream(root / "rfkill0" / "soft") << soft << "\n";
  std::ofstream(root / "rfkill0" / "hard") << "0\n";
}

TEST(BluezStack, ReportsPairedDevicesOfAPoweredAdapter) {
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "system_bus").string();
  testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  const auto rfkill = dir.path() / "rfkill";
  auto stack = linux_impl::make_bluez_stack(rfkill);

  // No bus at all: the radios cannot be listed, and rfkill decides.
  EXPECT_EQ(stack->radios(), std::nullopt);
  EXPECT_FALSE(stack->any_radio_connectable());
  write_rfkill(rfkill, "1");
  EXPECT_FALSE(stack->any_radio_connectable()) << "soft-blocked";
  write_rfkill(rfkill, "0");
  EXPECT_TRUE(stack->any_radio_connectable());

  testing::PrivateBus daemon(dir.path() / "system_bus");
  ASSERT_TRUE(daemon.started());
  const pid_t bluez = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"});
  const bool up = wait_until([&] { return mock("AddAdapter", {"hci0", "laptop"}) == 0; });
  std::string report;
  std::string off_report;
  if (up) {
    mock("AddDevice", {"hci0", "11:22:33:44:55:66", "Headphones"});
    mock("AddDevice", {"hci0", "11:22:33:44:55:77", "Keyboard"});
    mock("AddDevice", {"hci0", "11:22:33:44:55:88", "Not paired"});
    mock("PairDevice", {"hci0", "11:22:33:44:55:66", "2360344"});
    mock("PairDevice", {"hci0", "11:22:33:44:55:77", "9536"});
    mock("ConnectDevice", {"hci0", "11:22:33:44:55:77"});
    report = dump_compact(bluetooth_report_json(bluetooth_devices(stack)));
    run_command({"gdbus", "call", "--system", "--dest", "org.bluez", "--object-path", "/org/bluez/hci0", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.bluez.Adapter1", "Powered", "<false>"});
    off_report = dump_compact(bluetooth_report_json(bluetooth_devices(stack)));
  }
  stop_process(bluez);
  daemon.stop();
  ASSERT_TRUE(up) << "the BlueZ mock did not come up";
  EXPECT_EQ(report,
            R"({"supported":true,"radioOn":true,"devices":[{"name":"Keyboard","connected":true},)"
            R"({"name":"Headphones","connected":false}]})");
  EXPECT_EQ(off_report, R"({"supported":true,"radioOn":false,"devices":[]})");
}

}  // namespace
}  // namespace quorvel
