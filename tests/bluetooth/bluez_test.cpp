// The BlueZ adapter against python-dbusmock's bluez5 template on a private bus standing in for
// the system bus, and rfkill from a fixture folder.
#include "platform/linux/bluetooth_bluez.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "bluetooth/bluetooth.hpp"
#include "common/clock.hpp"
#include "fakes/recording_reply.hpp"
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

std::string report_of(const std::shared_ptr<BluetoothStack>& stack) {
  return dump_compact(bluetooth_report_json(bluetooth_devices(stack)));
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A socket that takes connections into its backlog and never answers them: a bus daemon that
// has frozen.
int silent_socket(const std::string& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, path.c_str(), std::min(path.size(), sizeof(where.sun_path) - 1));
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 ||
      ::listen(listener, 16) != 0)
    return -1;
  return listener;
}

// BlueZ's stand-in with one adapter and a paired, connected keyboard; -1 when it did not come up.
pid_t start_bluez() {
  const pid_t bluez = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"});
  if (!wait_until([&] { return mock("AddAdapter", {"hci0", "laptop"}) == 0; })) {
    stop_process(bluez);
    return -1;
  }
  mock("AddDevice", {"hci0", "11:22:33:44:55:77", "Keyboard"});
  mock("PairDevice", {"hci0", "11:22:33:44:55:77", "9536"});
  mock("ConnectDevice", {"hci0", "11:22:33:44:55:77"});
  return bluez;
}

// The program gives the bus and BlueZ about a second each; a loaded machine may need longer.
constexpr linux_impl::BluezWaits kPatient{10s, 10s};

constexpr const char* kKeyboard = R"({"supported":true,"radioOn":true,"devices":[{"name":"Keyboard","connected":true}]})";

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
  auto stack = linux_impl::make_bluez_stack(rfkill, kPatient);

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

// A system bus that accepts and never answers: each question costs at most the connection wait,
// runs off the page's (main) thread, leaves no thread behind, and a bus that answers at that
// address later is used.
TEST(BluezStack, ASystemBusThatNeverAnswersHoldsNothingUp) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "system_bus").string();
  testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str());
  const int listener = silent_socket(path);
  ASSERT_GE(listener, 0);
  // The program's own connection wait; the BlueZ that comes later answers as slowly as it may.
  auto stack = linux_impl::make_bluez_stack(dir.path() / "rfkill", {.call = 10s});
  const char* off = R"({"supported":true,"radioOn":false,"devices":[]})";

  const std::size_t threads_before = thread_count();
  for (int call = 0; call < 4; ++call) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(report_of(stack), off) << "call " << call;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "call " << call;
  }
  // The connection attempt under way holds one pool thread, and only until it is given up.
  EXPECT_LE(thread_count(), threads_before + 2) << "a thread per call";

  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.clock = &system_clock();
  ports.bluetooth = stack;
  Dispatcher dispatcher(shared, ports);
  auto [reply, log] = testing::recording_reply();
  CommandCall call = testing::json_call("bluetooth_devices", "{}", std::move(reply));
  ASSERT_TRUE(dispatcher.invoke_handler(call));
  const testing::Answer answer = log->wait();
  EXPECT_EQ(answer.reply.body, off);
  EXPECT_NE(answer.thread, std::this_thread::get_id()) << "the page's thread waited on the bus";

  // The silent bus goes away and one that answers takes its address.
  ::close(listener);
  ::unlink(path.c_str());
  testing::PrivateBus daemon(path);
  ASSERT_TRUE(daemon.started());
  const pid_t bluez = start_bluez();
  const bool seen = bluez > 0 && wait_until([&] { return report_of(stack) == kKeyboard; }, 30s, 200ms);
  stop_process(bluez);
  EXPECT_TRUE(seen) << report_of(stack);
}

// A BlueZ that stops answering on a working bus costs one call's limit; later questions skip it
// (rfkill tells the radio, no devices are listed) until it answers again.
TEST(BluezStack, AFrozenBluezIsSkippedUntilItAnswersAgain) {
  testing::TempDir dir;
  const auto socket = dir.path() / "system_bus";
  testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str());
  write_rfkill(dir.path() / "rfkill", "0");
  testing::PrivateBus daemon(socket);
  ASSERT_TRUE(daemon.started());
  const pid_t bluez = start_bluez();
  ASSERT_GT(bluez, 0) << "the BlueZ mock did not come up";
  // A call limit that an answering BlueZ always keeps to, however busy the machine.
  constexpr auto limit = 5s;
  auto stack = linux_impl::make_bluez_stack(dir.path() / "rfkill", {10s, limit});
  EXPECT_EQ(report_of(stack), kKeyboard);

  ::kill(bluez, SIGSTOP);
  const char* radio_only = R"({"supported":true,"radioOn":true,"devices":[]})";
  const auto first = std::chrono::steady_clock::now();
  EXPECT_EQ(report_of(stack), radio_only);
  const auto first_took = std::chrono::steady_clock::now() - first;
  EXPECT_LT(first_took, 2 * limit);
  // Asking the frozen BlueZ again would cost the whole limit.
  const auto second = std::chrono::steady_clock::now();
  EXPECT_EQ(report_of(stack), radio_only);
  const auto second_took = std::chrono::steady_clock::now() - second;
  EXPECT_LT(second_took, limit) << "a BlueZ known not to answer is asked again";

  ::kill(bluez, SIGCONT);
  EXPECT_TRUE(wait_until([&] { return report_of(stack) == kKeyboard; }, 20s, 200ms)) << report_of(stack);
  stop_process(bluez);
}

// BlueZ frozen and running again: the first question after it has answered lists its devices,
// with no probe of its own to wait for; whether rfkill calls the radio on or off while it is
// frozen (off: the devices are not even asked for).
TEST(BluezStack, ABluezRunningAgainIsBackAtTheNextQuestion) {
  struct Row {
    const char* soft_block;
    const char* while_frozen;
  } rows[] = {
      {"1", R"({"supported":true,"radioOn":false,"devices":[]})"},
      {"0", R"({"supported":true,"radioOn":true,"devices":[]})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("rfkill soft ") + row.soft_block);
    testing::TempDir dir;
    const auto socket = dir.path() / "system_bus";
    testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str());
    write_rfkill(dir.path() / "rfkill", row.soft_block);
    testing::PrivateBus daemon(socket);
    ASSERT_TRUE(daemon.started());
    const pid_t bluez = start_bluez();
    ASSERT_GT(bluez, 0) << "the BlueZ mock did not come up";
    // The frozen BlueZ costs one limit, which the running one always keeps to.
    auto stack = linux_impl::make_bluez_stack(dir.path() / "rfkill", {10s, 5s});
    EXPECT_EQ(report_of(stack), kKeyboard);

    ::kill(bluez, SIGSTOP);
    EXPECT_EQ(report_of(stack), row.while_frozen);
    ::kill(bluez, SIGCONT);
    // BlueZ serves its questions in order: once it answered one of the test's, asked after the
    // stack's, it has answered the stack's too. That is all the page's next poll may wait for.
    const int answered = run_command({"gdbus", "call", "--system", "--dest", "org.bluez", "--object-path", "/",
                                      "--method", "org.freedesktop.DBus.ObjectManager.GetManagedObjects"});
    EXPECT_EQ(report_of(stack), kKeyboard);
    stop_process(bluez);
    EXPECT_EQ(answered, 0);
  }
}

}  // namespace
}  // namespace quorvel
