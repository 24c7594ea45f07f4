#include "process_memory.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel::testing {
namespace {

// Mappings as a web process shows them, trimmed to the fields that matter and a few that do not.
constexpr const char* kSmaps = R"(55d0c0a00000-55d0c0d00000 rw-p 00000000 00:00 0                          [heap]
Size:               3072 kB
Rss:                2048 kB
Private_Dirty:      2048 kB
VmFlags: rd wr mr mw me ac sd
7f45b4000000-7f45b7b4c000 rw-p 00000000 00:00 0 
Size:              60720 kB
Private_Clean:         0 kB
Private_Dirty:     40960 kB
7f45b7b4c000-7f45b8000000 ---p 00000000 00:00 0 
Private_Dirty:         0 kB
7f45c0000000-7f45c4000000 rw-p 00000000 00:00 0 
Private_Dirty:     10240 kB
7f4600000000-7f4608000000 rw-p 00000000 00:00 0 
Private_Dirty:      5120 kB
7f4610000000-7f4610100000 rw-p 00000000 00:00 0 
Private_Dirty:      1024 kB
7f4610100000-7f4610200000 rw-p 00000000 00:00 0 
Private_Dirty:       512 kB
7f4620000000-7f4620400000 rw-s 00000000 00:01 4711                       /memfd:buffer (deleted)
Private_Dirty:       256 kB
7f4630000000-7f4630200000 r--p 00000000 08:01 999                        /usr/lib/libfoo.so
Private_Dirty:       128 kB
)";

TEST(ProcessMemoryTest, ThreadHeapsAreToldApartFromOtherAlignedMappings) {
  std::istringstream smaps(kSmaps);
  const PrivateMemory memory = private_memory_from_smaps(smaps);
  EXPECT_EQ(memory.dirty_kb, 2048 + 40960 + 10240 + 5120 + 1024 + 512 + 256 + 128);
  // A heap's writable front before its reserved rest, and a heap grown to the whole reservation;
  // not the main heap, a larger mapping on the boundary, a mapping on it with no reserved rest
  // after it, nor shared memory.
  EXPECT_EQ(memory.thread_heaps_kb, 40960 + 10240);
}

}  // namespace
}  // namespace quorvel::testing
