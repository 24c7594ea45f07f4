/*
 * Reads temperatures from the Linux sysfs tree under a root path. Hardware-monitor chips under
 * sys/class/hwmon become named sensor rows, and thermal zones under sys/class/thermal become bare
 * readings in degrees. Both paths list entries named prefix<N>suffix sorted by N, read one trimmed
 * line per file and parse it as integer millidegrees, divided by 1000. Each call rescans the tree,
 * and no state besides the root is kept. The firmware-zone source never connects and yields
 * nullopt.
 */
#include "platform/linux/thermal_sysfs.hpp"

#include "common/files.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  // An empty or unreadable file gives nullopt. Only the first line is read, and getline has
  // already dropped its newline.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  return line;
}

std::optional<long long> read_integer(const fs::path& path) {
  const auto line = read_line(path);
  if (!line) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
  // The whole line must be the number: "42000 C" or a leading space is rejected, while a minus
  // sign is accepted.
  if (ec != std::errc() || end != line->data() + line->size()) return std::nullopt;
  return value;
}

// The number after `prefix` in a name such as "hwmon3" or "temp2_input"; nullopt otherwise.
std::optional<unsigned> number_after(std::string_view name, std::string_view prefix, std::string_view suffix = {}) {
  // Example: "temp2_input" with prefix "temp" and suffix "_input" leaves "2", giving 2.
  // "temp2_label" fails ends_with, and "temp_input" leaves nothing, which from_chars rejects.
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
  return value;
}

// Entries of `folder` named prefix<N>suffix, by N; none when there is no such folder.
std::optional<std::vector<std::pair<unsigned, fs::path>>> numbered_entries(const fs::path& folder,
                                                                          std::string_view prefix,
                                                                          std::string_view suffix = {}) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  std::vector<std::pair<unsigned, fs::path>> entries;
  for (const fs::path& entry : folder_entries(folder))
    if (const auto n = number_after(entry.filename().string(), prefix, suffix)) entries.emplace_back(*n, entry);
  // Pairs sort by number first, so "hwmon10" comes after "hwmon2" rather than before it as text
  // would.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The chip kind that goes into a sensor's identifier. CPU chips are named for what they measure,
// so the sampler can tell them from GPU, disk or board sensors.
std::string chip_kind(const std::string& chip) {
  if (chip == "coretemp") return "intelcpu";
  if (chip == "k10temp" || chip == "k8temp" || chip == "zenpower" || chip == "fam15h_power") return "amdcpu";
  return chip;
}

// Intel's package sensor is labelled "Package id 0"; hardware monitors call it "CPU Package".
std::string sensor_name(const std::string& label) {
  if (label.starts_with("Package id")) return "CPU Package";
  return label;
}

class SysfsThermalSources final : public ThermalSources {
 public:
  explicit SysfsThermalSources(fs::path root) : root_(std::move(root)) {}

  bool connect_monitors() override {
    std::error_code ec;
    return fs::is_directory(root_ / "sys/class/hwmon", ec);
  }

  std::optional<std::vector<SensorRow>> monitor_sensors() override {
    const auto chips = numbered_entries(root_ / "sys/class/hwmon", "hwmon");
    if (!chips) return std::nullopt;
    std::vector<SensorRow> rows;
    for (const auto& [chip_index, chip_path] : *chips) {
      // With no readable name file the chip is "", so identifiers look like "//0/temperature/1".
      const std::string chip = read_line(chip_path / "name").value_or("");
      const auto inputs = numbered_entries(chip_path, "temp", "_input");
      if (!inputs) continue;
      for (const auto& [n, input] : *inputs) {
        // A sensor that cannot be read right now (asleep, or an error from its bus) is skipped.
        const auto millidegrees = read_integer(input);
        if (!millidegrees) continue;
        const auto label = read_line(chip_path / ("temp" + std::to_string(n) + "_label"));
        SensorRow row;
        // Example: an unlabelled temp1 on a chip named "nvme" becomes "nvme temp1".
        row.name = label ? sensor_name(*label) : chip + " temp" + std::to_string(n);
        // chip_index is the N of hwmon<N>, not the position in the list. Example: coretemp at
        // hwmon2, temp3 gives "/intelcpu/2/temperature/3".
        row.identifier = "/" + chip_kind(chip) + "/" + std::to_string(chip_index) + "/temperature/" + std::to_string(n);
        // Example: 45500 millidegrees gives 45.5.
        row.value = static_cast<float>(static_cast<double>(*millidegrees) / 1000.0);
        rows.push_back(std::move(row));
      }
    }
    return rows;
  }

  bool open_zone_counters() override {
    const auto zones = numbered_entries(root_ / "sys/class/thermal", "thermal_zone");
    // An existing but empty thermal folder counts as no source.
    return zones && !zones->empty();
  }

  std::optional<std::vector<double>> collect_zone_counters() override {
    const auto zones = numbered_entries(root_ / "sys/class/thermal", "thermal_zone");
    if (!zones) return std::nullopt;
    std::vector<double> values;
    for (const auto& [n, zone] : *zones) {
      const auto millidegrees = read_integer(zone / "temp");
      // Unreadable zones are dropped without a gap, so a value's position need not match its zone
      // number.
      if (millidegrees) values.push_back(static_cast<double>(*millidegrees) / 1000.0);
    }
    return values;
  }

  bool connect_firmware_zones() override { return false; }
  std::optional<std::vector<std::uint32_t>> firmware_zone_temperatures() override { return std::nullopt; }

 private:
  fs::path root_;
};

}  // namespace

std::shared_ptr<ThermalSources> make_linux_thermal_sources(std::filesystem::path root) {
  return std::make_shared<SysfsThermalSources>(std::move(root));
}

}  // namespace quorvel
