// Atomic writes that fail: the refusal names the caller's file, and nothing is left behind.
#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace {
std::atomic<bool> fail_fsync{false};
}  // namespace

// Stands in for the C library's fsync in this test program, so that a failing disk can be played.
extern "C" int fsync(int fd) {
  if (fail_fsync) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteFileAtomic, AFailedFlushClosesItsFileAndNamesTheTarget) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "calendar.json";
  ASSERT_TRUE(write_file_atomic(target, "[]"));
  const std::size_t before = open_descriptors();
  fail_fsync = true;
  for (int i = 0; i < 50; ++i) {
    const Status written = write_file_atomic(target, "[1]");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "cannot write " + target.string() + ": " + std::strerror(EIO));
  }
  fail_fsync = false;
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left
  EXPECT_EQ(read_file(target).value_or(""), "[]");
}

TEST(WriteFileAtomic, AFullDiskIsReportedForTheTarget) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "calendar.json";
  std::string refusal;
  {
    // Every write past one byte fails as on a full disk (EFBIG; SIGXFSZ ignored meanwhile).
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{}, limited{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    limited = old;
    limited.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const Status written = write_file_atomic(target, "[1,2,3]");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    refusal = written.error();
  }
  EXPECT_EQ(refusal, "cannot write " + target.string() + ": " + std::strerror(EFBIG));
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

}  // namespace
}  // namespace quorvel
