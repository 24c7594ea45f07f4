/*
 * Reads a process's smaps text and returns its private dirty memory, whole and the part in what
 * look like glibc's thread heaps. Each mapping's first line starts a Mapping, and the
 * Private_Dirty lines under it add to that Mapping. A second pass counts every mapping in the
 * total, but only anonymous, read-write mappings aligned to 64 MB whose 64 MB reservation is
 * accounted for in the thread heaps.
 */
#include "process_memory.hpp"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

constexpr std::uint64_t kThreadHeapSize = 64ull << 20;

struct Mapping {
  std::uint64_t start = 0, end = 0;
  std::string perms;
  bool anonymous = false;
  long dirty_kb = 0;
};

// A mapping's first line, "start-end perms offset dev inode [path]"; false for the field lines under it.
bool parse_header(const std::string& line, Mapping& out) {
  if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0]))) return false;
  const auto dash = line.find('-'), space = line.find(' ');
  // A dash after the first space means the line is not an address range.
  if (dash == std::string::npos || space == std::string::npos || dash > space) return false;
  std::istringstream fields(line.substr(space + 1));
  std::string offset, device, inode, path;
  fields >> out.perms >> offset >> device >> inode;
  std::getline(fields >> std::ws, path);
  try {
    out.start = std::stoull(line.substr(0, dash), nullptr, 16);
    out.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
  out.anonymous = path.empty() && inode == "0";
  return true;
}

}  // namespace

PrivateMemory private_memory_from_smaps(std::istream& smaps) {
  std::vector<Mapping> mappings;
  for (std::string line; std::getline(smaps, line);) {
    Mapping header;
    if (parse_header(line, header)) {
      mappings.push_back(header);
    } else if (!mappings.empty() && line.rfind("Private_Dirty:", 0) == 0) {
      // The 14 characters skipped are "Private_Dirty:"; stol skips the spaces after it and stops
      // at " kB".
      mappings.back().dirty_kb += std::stol(line.substr(14));
    }
  }
  PrivateMemory out;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[i];
    out.dirty_kb += m.dirty_kb;
    if (!m.anonymous || m.perms.rfind("rw", 0) != 0 || m.start % kThreadHeapSize != 0) continue;
    const std::uint64_t reservation_end = m.start + kThreadHeapSize;
    const bool whole = m.end == reservation_end;
    // Example: a heap at a 64 MB boundary using 16 MB, followed directly by a "---" mapping that
    // ends 64 MB after the start.
    const bool front = m.end < reservation_end && i + 1 < mappings.size() && mappings[i + 1].anonymous &&
                       mappings[i + 1].start == m.end && mappings[i + 1].end == reservation_end &&
                       mappings[i + 1].perms.rfind("---", 0) == 0;
    if (whole || front) out.thread_heaps_kb += m.dirty_kb;
  }
  return out;
}

}  // namespace quorvel::testing
