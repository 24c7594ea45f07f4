// The radio decision, the sort and merge of paired devices, and a query that fails.
#include "bluetooth/bluetooth.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

// Stands in for the platform stack: each test sets the public fields, radios() throws while throws
// is set, and paired_devices() counts its calls so a test can show the device list was never asked
// for.
class FakeStack final : public BluetoothStack {
 public:
  // std::nullopt means the radios could not be listed at all, which is the case where the
  // connectable flag decides the radio state in the table below.
  std::optional<std::vector<BluetoothRadio>> listed;
  bool connectable = false;
  std::vector<PairedDevice> devices;
  int device_queries = 0;
  bool throws = false;

  std::optional<std::vector<BluetoothRadio>> radios() override {
    if (throws) throw std::runtime_error("radio query failed");
    return listed;
  }
  bool any_radio_connectable() override { return connectable; }
  std::vector<PairedDevice> paired_devices() override {
    ++device_queries;
    return devices;
  }
};

// Compact JSON of a whole report, so each case compares one exact string with the keys in the
// order supported, radioOn, devices.
std::string json(const BluetoothReport& r) { return dump_compact(bluetooth_report_json(r)); }

// As the rows show, any listed radio that is on makes the radio on. Listed radios that are all off
// give off even when connectable is true. An unknown list leaves the decision to connectable.
// supported is true in every row.
TEST(BluetoothRadio, DecisionTable) {
  const struct {
    const char* name;
    std::optional<std::vector<BluetoothRadio>> radios;
    bool connectable;
    const char* report;
  } cases[] = {
      {"radio on", std::vector<BluetoothRadio>{{false}, {true}}, false,
       R"({"supported":true,"radioOn":true,"devices":[{"name":"Mouse","connected":false}]})"},
      {"radio off", std::vector<BluetoothRadio>{{false}}, true, R"({"supported":true,"radioOn":false,"devices":[]})"},
      {"no radio, not connectable", std::vector<BluetoothRadio>{}, false,
       R"({"supported":true,"radioOn":false,"devices":[]})"},
      {"radios unknown, connectable", std::nullopt, true,
       R"({"supported":true,"radioOn":true,"devices":[{"name":"Mouse","connected":false}]})"},
  };
  for (const auto& c : cases) {
    FakeStack stack;
    stack.listed = c.radios;
    stack.connectable = c.connectable;
    // Every row has the same paired Mouse, so a row reporting an empty list shows the devices were
    // left out, not that none were paired.
    stack.devices = {{"Mouse", false}};
    EXPECT_EQ(json(bluetooth_radio_thread(stack)), c.report) << c.name;
    // An off report must come without a single call to paired_devices().
    if (std::string(c.report).find("\"radioOn\":false") != std::string::npos) {
      EXPECT_EQ(stack.device_queries, 0) << c.name << ": devices are not listed while the radio is off";
    }
  }
}

// The expected lists put connected devices first and each group in byte order. Neighbours whose
// names differ only in ASCII case merge into the first. So "Headphones" twins split by "Phone"
// both stay, and "keyboard"/"Keyboard" merge unless "Mouse" sorts between them. É and é stay
// apart, names are trimmed of Unicode spaces, and a zero-width space is kept.
TEST(BluetoothDevices, SortMergeTable) {
  using Devices = std::vector<PairedDevice>;
  const struct {
    const char* name;
    Devices found;
    const char* devices;
  } cases[] = {
      {"classic and low-energy twins, connected wins",
       {{"Headphones", false}, {"Mouse", false}, {"Headphones", true}},
       R"([{"name":"Headphones","connected":true},{"name":"Mouse","connected":false}])"},
      {"twins apart after sorting both stay", {{"Headphones", false}, {"Phone", true}, {"Headphones", true}},
       R"([{"name":"Headphones","connected":true},{"name":"Phone","connected":true},{"name":"Headphones","connected":false}])"},
      {"case twins, bytes order keeps the first", {{"keyboard", false}, {"Keyboard", false}},
       R"([{"name":"Keyboard","connected":false}])"},
      {"a name between them keeps all three", {{"keyboard", false}, {"Keyboard", false}, {"Mouse", false}},
       R"([{"name":"Keyboard","connected":false},{"name":"Mouse","connected":false},{"name":"keyboard","connected":false}])"},
      {"blank names are dropped, others trimmed", {{"  ", true}, {"", false}, {"\tPen \n", false}},
       R"([{"name":"Pen","connected":false}])"},
      {"Unicode spaces count as blank and are trimmed",
       {{"\u3000\u00A0", true}, {"\u2003Speaker\u202F", false}, {"\u200BZero\u200B", false}},
       R"([{"name":"Speaker","connected":false},{"name":")" "\u200BZero\u200B" R"(","connected":false}])"},
      {"prefix sorts first", {{"Pad 2", false}, {"Pad", false}}, R"([{"name":"Pad","connected":false},{"name":"Pad 2","connected":false}])"},
      {"non-ASCII compared exactly", {{"\xC3\x89" "cran", false}, {"\xC3\xA9" "cran", false}},
       R"([{"name":"Écran","connected":false},{"name":"écran","connected":false}])"},
  };
  for (const auto& c : cases) {
    // supported and radioOn are fixed at true; only the devices array is compared.
    BluetoothReport report{true, true, sort_and_merge_devices(c.found)};
    EXPECT_EQ(dump_compact(bluetooth_report_json(report)["devices"]), c.devices) << c.name;
  }
}

// A null stack and a stack whose radios() throws both read as unsupported. A stack with one radio
// on and no paired devices stays supported, with an empty list.
TEST(BluetoothDevices, AFailedQueryIsUnsupported) {
  const char* failed = R"({"supported":false,"radioOn":false,"devices":[]})";
  EXPECT_EQ(json(bluetooth_devices(nullptr)), failed);

  auto throwing = std::make_shared<FakeStack>();
  throwing->throws = true;
  EXPECT_EQ(json(bluetooth_devices(throwing)), failed);

  auto fine = std::make_shared<FakeStack>();
  fine->listed = std::vector<BluetoothRadio>{{true}};
  EXPECT_EQ(json(bluetooth_devices(fine)), R"({"supported":true,"radioOn":true,"devices":[]})");
}

}  // namespace
}  // namespace quorvel
