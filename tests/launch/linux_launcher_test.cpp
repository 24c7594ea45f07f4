// The Linux opener never receives a target it could read as an option, and what it and the
// shell actions start for the user holds nothing of ours.
#include "platform/linux/launcher_linux.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/own_environment.hpp"
#include "platform/linux/shell_actions_linux.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

TEST(LinuxLauncher, OptionLikeTargetsAreRefusedBeforeStarting) {
  testing::TempDir dir;
  const auto ran = dir.path() / "ran";
  const auto opener = dir.path() / "opener";
  ASSERT_TRUE(write_file_atomic(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + ran.string() + "\"\n"));
  ::chmod(opener.c_str(), 0700);
  auto launcher = make_linux_launcher(opener.c_str());
  for (const std::string& target : {std::string("--help"), std::string("-x"), std::string(), std::string("/tmp/a") + '\0' + "b"})
    EXPECT_FALSE(launcher->open_with_shell_start(target)) << target;
  ASSERT_TRUE(launcher->open_with_shell_start("/tmp/-x"));
  ASSERT_TRUE(testing::wait_until([&] { return read_file(ran).value_or("").ends_with("\n"); }));
  EXPECT_EQ(read_file(ran).value_or(""), "/tmp/-x\n");
}

std::filesystem::path opener_script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.path() / name;
  EXPECT_TRUE(write_file_atomic(path, "#!/bin/sh\n" + body + "\n"));
  ::chmod(path.c_str(), 0700);
  return path;
}

// The answer is what the opener reported, its exit status, not only that it started. An opener
// that stays (generic xdg-open waits for the application it started) is still opening: the
// answer comes at the bound, and the opener is reaped whenever it ends.
TEST(LinuxLauncher, AnswersTheOpenersExitStatusWithinTheBound) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  using std::chrono::milliseconds;
  struct Row {
    std::string body;
    bool opened;
    milliseconds bound = milliseconds(60'000);  // far more than a loaded machine needs to run a script
  } rows[] = {
      {"exit 0", true},
      {"exit 3", false},  // xdg-open: no handler, or the handler failed
      {"exit 4", false},
      {"kill -KILL $$", false},
      {"echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() + ".tmp' '" + pid_file.string() +
           "'; exec sleep 600",
       true, milliseconds(300)},
  };
  int n = 0;
  for (const Row& row : rows) {
    const auto opener = opener_script(dir, "opener" + std::to_string(n++), row.body);
    auto launcher = make_linux_launcher(opener.c_str(), row.bound);
    EXPECT_EQ(launcher->open_with_shell_start("https://example.com/"), row.opened) << row.body;
  }
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(pid_file); }));
  const pid_t pid = std::stoi(read_file(pid_file).value_or("0"));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Reaped: not even a zombie is left.
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

// While alive, this process's standard output and error go to `file`, as a caller's pipe would:
// a child that inherits them shows that file as its stream.
class RedirectedOutput {
 public:
  explicit RedirectedOutput(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      saved_.push_back(::dup(stream));
      ::dup2(fd, stream);
    }
    ::close(fd);
  }
  ~RedirectedOutput() {
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      ::dup2(saved_[static_cast<std::size_t>(stream - 1)], stream);
      ::close(saved_[static_cast<std::size_t>(stream - 1)]);
    }
  }

 private:
  std::vector<int> saved_;
};

// Whatever the program starts for the user (the opener and through it a browser, a terminal, the
// text editor) holds nothing of the caller: `quorvel-invoke open_url ... | cat` must end while the
// started program runs on, and it inherits none of the variables the program set for itself. Each
// stand-in records its streams, whether it leads its own session, its pid and two variables, then
// stays.
TEST(LinuxLauncher, StartedProgramsGetNullStreamsAndASessionOfTheirOwn) {
  testing::TempDir dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto report = [&](const std::string& name) { return dir.path() / (name + ".txt"); };
  const auto stand_in = [&](const std::string& name) {
    const auto path = bin / name;
    const std::string out = report(name).string();
    const std::string script =
        "#!/bin/sh\n"
        "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
        "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "[ \"$sid\" = $$ ] && role=leader || role=member\n"
        "printf '%s %s %s %s\\n%s\\n%s %s\\n' \"$a\" \"$b\" \"$c\" $role $$ \"${QUORVEL_TEST_OWN-unset}\" "
        "\"${QUORVEL_TEST_USERS-unset}\" > '" + out + ".tmp'\n"
        "mv '" + out + ".tmp' '" + out + "'\n"
        "exec sleep 600\n";
    EXPECT_TRUE(write_file_atomic(path, script));
    ::chmod(path.c_str(), 0700);
    return path;
  };
  // The text editor is the desktop's default for text/plain, found through a desktop entry.
  const auto editor = stand_in("editor");
  std::filesystem::create_directories(dir.path() / "data/applications");
  std::filesystem::create_directories(dir.path() / "config");
  ASSERT_TRUE(write_file_atomic(
      dir.path() / "data/applications/stand-in-editor.desktop",
      "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + editor.string() + "\nMimeType=text/plain;\n"));
  ASSERT_TRUE(write_file_atomic(dir.path() / "config/mimeapps.list",
                                "[Default Applications]\ntext/plain=stand-in-editor.desktop\n"));
  testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
  testing::ScopedEnv data_dirs("XDG_DATA_DIRS", (dir.path() / "none").c_str());
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  testing::ScopedEnv config_dirs("XDG_CONFIG_DIRS", (dir.path() / "none").c_str());
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  testing::ScopedEnv search_path("PATH", path.c_str());

  // What the program set for its own libraries stays with it; what the user set goes on.
  testing::ScopedEnv users("QUORVEL_TEST_USERS", "theirs");
  set_own_variable("QUORVEL_TEST_USERS", "ours");
  set_own_variable("QUORVEL_TEST_OWN", "ours");
  ASSERT_STREQ(std::getenv("QUORVEL_TEST_OWN"), "ours");

  const auto actions = make_linux_shell_actions();
  const auto launcher = make_linux_launcher(stand_in("opener").c_str(), std::chrono::milliseconds(300));
  stand_in("program");
  {
    RedirectedOutput caller(dir.path() / "caller-output");
    EXPECT_TRUE(launcher->open_with_shell_start("https://example.com/"));
    EXPECT_TRUE(actions->start_program("program", {"--flag"}));
    EXPECT_TRUE(actions->start_text_editor());
  }
  for (const std::string name : {"opener", "program", "editor"}) {
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(report(name)); })) << name;
    const std::string text = read_file(report(name)).value_or("");
    const std::size_t line = text.find('\n');
    EXPECT_EQ(text.substr(0, line), "/dev/null /dev/null /dev/null leader") << name;
    EXPECT_TRUE(text.ends_with("\nunset theirs\n")) << name << ": " << text;
    // The stand-in stays (as sleep, under the same pid) until ended here.
    const pid_t pid = line == std::string::npos ? 0 : std::atoi(text.c_str() + line + 1);
    if (pid > 0) ::kill(pid, SIGTERM);
  }
}

}  // namespace
}  // namespace quorvel
