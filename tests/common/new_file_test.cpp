/*
 * Tests NewFile under both naming modes. A file is created in a folder and written, and it appears
 * under a final name only when published; publishing refuses names already taken. Each test uses
 * its own temporary folder and counts the entries in it to show that nothing stray remains after a
 * drop or a failure.
 */
#include "common/new_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the folder's entries, which shows whether anything temporary was left behind.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class NewFileTest : public ::testing::TestWithParam<NewFile::Naming> {
 protected:
  testing::TempDir dir;
};

TEST_P(NewFileTest, AppearsWholeUnderAFreeNameOnly) {
  const std::string content(300'000, 'q');
  auto file = NewFile::create(dir.path(), 0640, GetParam());
  ASSERT_TRUE(file) << file.error();
  // The path given to write is not created; the file stays unnamed until publish. The path is used
  // in write's error text, as the fork test below expects.
  ASSERT_TRUE(file->write(content, dir.path() / "out.bin"));
  EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));

  // Taken names, a dangling link among them, are left as they are.
  std::ofstream(dir.path() / "taken.bin") << "mine";
  // A dangling symlink. publish has to refuse it rather than follow it, so the link's target must
  // not be created.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "link.bin");
  EXPECT_EQ(file->publish(dir.path() / "taken.bin"), false);
  EXPECT_EQ(file->publish(dir.path() / "link.bin"), false);
  EXPECT_EQ(read_all(dir.path() / "taken.bin"), "mine");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  ASSERT_EQ(file->publish(dir.path() / "out.bin"), true);
  EXPECT_EQ(read_all(dir.path() / "out.bin"), content);
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path() / "out.bin").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once. The expected
  // mode is 0640 with the mask's bits removed.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0640 & ~mask) << std::oct << st.st_mode;
  // Assigning a failure drops the file. Three entries remain: taken.bin, link.bin and out.bin.
  file = fail("");  // dropped: the published file stays, nothing else is left
  EXPECT_EQ(entries(dir.path()), 3u);
}

TEST_P(NewFileTest, AFileNeverNamedLeavesNothing) {
  {
    auto file = NewFile::create(dir.path(), 0666, GetParam());
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("half of it", dir.path() / "out.bin"));
    if (GetParam() == NewFile::Naming::Hidden) {
      // Its temporary name can never be mistaken for the name it is meant for.
      const std::string temp = file->temporary_path().filename().string();
      EXPECT_TRUE(temp.starts_with(".") && temp.ends_with(".part")) << temp;
    }
  }
  EXPECT_EQ(entries(dir.path()), 0u);

  // A write past the file-size limit fails with the system's sentence and leaves nothing either.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool reported = false;
    {
      auto file = NewFile::create(dir.path(), 0666, GetParam());
      if (!file) _exit(2);
      auto written = file->write(std::string(10'000, 'x'), dir.path() / "out.bin");
      reported = !written && written.error() == "cannot write " + (dir.path() / "out.bin").string() + ": File too large";
    }
    _exit(reported ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(dir.path()), 0u);
}

// Names each instance after its naming mode.
INSTANTIATE_TEST_SUITE_P(Naming, NewFileTest, ::testing::Values(NewFile::Naming::Anonymous, NewFile::Naming::Hidden),
                         [](const auto& param_info) { return param_info.param == NewFile::Naming::Hidden ? "Hidden" : "Anonymous"; });

}  // namespace
}  // namespace quorvel
