// Where the data folder lands for each environment, and that it never lands in a shared folder.
#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;

struct Env {
  const char* appdata;
  const char* xdg_data_home;
  const char* home;
};

TEST(DataDir, ChosenFromTheEnvironment) {
  testing::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const std::string a = (dir.path() / "appdata").string(), x = (dir.path() / "xdg").string(),
                    h = (dir.path() / "home").string();
  const fs::path private_tmp = dir.path() / ("quorvel-" + std::to_string(::getuid()));
  const struct {
    Env env;
    fs::path expected;
  } cases[] = {
      {{a.c_str(), x.c_str(), h.c_str()}, dir.path() / "appdata" / "Quorvel"},
      {{"", x.c_str(), h.c_str()}, dir.path() / "xdg" / "Quorvel"},
      {{nullptr, nullptr, h.c_str()}, dir.path() / "home" / ".local" / "share" / "Quorvel"},
      // Nothing set: this user's private temporary folder, never a shared "Quorvel" in /tmp.
      {{nullptr, "", nullptr}, private_tmp / "Quorvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ScopedEnv appdata("APPDATA", c.env.appdata), xdg("XDG_DATA_HOME", c.env.xdg_data_home), home("HOME", c.env.home);
    EXPECT_EQ(data_dir(), c.expected);
    struct stat st {};
    ASSERT_EQ(::stat(c.expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "Quorvel"));
  struct stat st {};
  ASSERT_EQ(::stat(private_tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DataDir, APrivateFolderOpenToOthersIsNotUsed) {
  testing::TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  ScopedEnv appdata("APPDATA", nullptr), xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
  // Made ahead by someone else (here: open to everyone), so it cannot be trusted.
  const fs::path planted = dir.path() / ("quorvel-" + std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
  const fs::path chosen = data_dir();
  EXPECT_FALSE(fs::exists(planted / "Quorvel"));
  EXPECT_NE(chosen.string().rfind(dir.path().string(), 0), 0u) << chosen;
  // Whatever path it is, nothing can be written there.
  EXPECT_FALSE(write_file_atomic(chosen / "usage.db", "x"));
}

}  // namespace
}  // namespace quorvel
