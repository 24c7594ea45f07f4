// The developer harness as a user runs it: the real binary, its output streams and exit status.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/private_x.hpp"  // last: Xlib's macros

extern char** environ;

namespace {

using quorvel::testing::ChildProcess;
using quorvel::testing::ScopedEnv;
using quorvel::testing::TempDir;

struct HarnessRun {
  int status = -1;
  std::string out, err;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs the harness with `args`; `before` is a program (and its arguments) that starts it.
HarnessRun invoke(std::vector<std::string> args, std::vector<std::string> before = {}) {
  args.insert(args.begin(), QUORVEL_INVOKE_PATH);
  args.insert(args.begin(), before.begin(), before.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  HarnessRun run;
  run.out = drain(out[0]);  // outputs are a line or two: no risk of filling the other pipe
  run.err = drain(err[0]);
  if (spawned != 0) return run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// Every run keeps its data in a folder of the test's own.
class InvokeHarness : public ::testing::Test {
 protected:
  TempDir data_;
  ScopedEnv appdata_{"APPDATA", nullptr};
  ScopedEnv xdg_{"XDG_DATA_HOME", data_.path().c_str()};
};

TEST_F(InvokeHarness, UnknownNameIsRefusedWithTheShellsSentence) {
  const HarnessRun run = invoke({"no_such_command ", "{}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Command no_such_command  not found\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(InvokeHarness, ArgumentsThatAreNotJsonAreRefusedWithTheShellsSentence) {
  // A number no double holds is refused like any other text the page could not have sent.
  for (const char* args : {"{\"width\": 1", R"({"level":1e400})", R"({"level":-1e400})", "[1e999]"}) {
    const HarnessRun run = invoke({"set_brightness", args});
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.err, "The arguments are not valid JSON.\n") << args;
    EXPECT_EQ(run.out, "") << args;
  }
  // A tiny number is a number: the dispatcher refuses it for a count by its own rule.
  const HarnessRun tiny = invoke({"set_brightness", R"({"level":1e-400})"});
  EXPECT_EQ(tiny.err, "invalid args `level` for command `set_brightness`: invalid type: floating point `0.0`, expected u32\n");
}

TEST_F(InvokeHarness, WrongUsageExplainsItself) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--threads"}, {"--threads", "x", "now_playing"}, {"--threads", "-1", "now_playing"},
           {"--threads", "1"}, {"now_playing", "{}", "extra"}}) {
    const HarnessRun run = invoke(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.err, "usage: quorvel-invoke [--threads SECONDS] NAME [JSON-ARGS]\n");
  }
}

// `quorvel-invoke open_url '{"url":"terminal"}' | cat` ends when the harness does: the terminal it
// started runs on without holding the caller's output open.
TEST_F(InvokeHarness, AStartedProgramDoesNotHoldTheCallersOutput) {
  const auto bin = data_.path() / "bin";
  std::filesystem::create_directories(bin);
  const auto pid_file = data_.path() / "terminal.pid";
  {
    std::ofstream script(bin / "x-terminal-emulator");
    script << "#!/bin/sh\necho $$ > '" << pid_file.string() << ".tmp'\nmv '" << pid_file.string() << ".tmp' '"
           << pid_file.string() << "'\nexec sleep 120\n";
  }
  std::filesystem::permissions(bin / "x-terminal-emulator", std::filesystem::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ScopedEnv search_path("PATH", path.c_str());

  const HarnessRun run = invoke({"open_url", R"({"url":"terminal"})"});  // reads the output to its end
  EXPECT_EQ(run.out, "true\n");
  ASSERT_TRUE(quorvel::testing::wait_until([&] { return std::filesystem::exists(pid_file); }));
  std::ifstream in(pid_file);
  pid_t terminal = 0;
  in >> terminal;
  ASSERT_GT(terminal, 0);
  // Still running (a zombie would not be): the output ended before the terminal did.
  std::ifstream stat("/proc/" + std::to_string(terminal) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  EXPECT_TRUE(!state.empty() && state != "Z") << "the output ended only when the terminal did";
  ::kill(terminal, SIGTERM);
}

// A script parses the reply: what libraries print (the DDC library's "No video cards found" on a
// machine without display cards) goes to stderr.
TEST_F(InvokeHarness, StdoutHoldsTheReplyAlone) {
  const HarnessRun piped = invoke({"quick_state"}, {"/bin/sh", "-c", "\"$@\" | python3 -m json.tool >/dev/null", "sh"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  const HarnessRun run = invoke({"quick_state"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), '{') << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
}

// Arguments longer than the 128 KiB one argument may take (an image's Base64 text) come on stdin.
TEST_F(InvokeHarness, ArgumentsGivenAsDashAreReadFromStdin) {
  const struct {
    std::string text;
    std::string err;
  } cases[] = {
      // 300 KB of zeros: the command gets them and finds no image in them.
      {R"({"data":")" + std::string(400'000, 'A') + R"("})", "the image format could not be determined\n"},
      {R"({"data":)", "The arguments are not valid JSON.\n"},
  };
  for (const auto& c : cases) {
    const auto args = data_.path() / "args.json";
    std::ofstream(args) << c.text;
    const HarnessRun run = invoke({"encode_webp", "-"}, {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", args.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

// The recorded notices while another process holds their database: a dismissal or clearing is
// refused with the reason and every row stays; once the lock is gone, they go.
TEST_F(InvokeHarness, NoticesThatCannotBeRemovedAreRefusedAndStayListed) {
  const auto db = data_.path() / "Quorvel" / "notices" / "wpndatabase.db";
  std::filesystem::create_directories(db.parent_path());
  // Our own store's layout, with one recorded toast; then held until the holder is ended.
  auto holder = std::make_unique<ChildProcess>(std::vector<std::string>{
      "python3", "-c",
      "import sqlite3, sys, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.executescript(\"\"\"\n"
      "CREATE TABLE NotificationHandler (RecordId INTEGER PRIMARY KEY, PrimaryId TEXT NOT NULL UNIQUE);\n"
      "CREATE TABLE Notification (Id INTEGER PRIMARY KEY AUTOINCREMENT, HandlerId INTEGER, Type TEXT NOT NULL,\n"
      "  Payload BLOB, ArrivalTime INTEGER);\n"
      "PRAGMA user_version = 1;\n"
      "INSERT INTO NotificationHandler VALUES (1, 'Mail');\"\"\")\n"
      "payload = b'<toast><visual><binding template=\"ToastGeneric\"><text>Hello</text></binding></visual></toast>'\n"
      "c.execute('INSERT INTO Notification VALUES (1, 1, ?, ?, ?)',\n"
      "          ('toast', payload, (1700000000000 + 11644473600000) * 10000))\n"
      "c.execute('BEGIN EXCLUSIVE')\n"
      "print('held', flush=True)\n"
      "time.sleep(600)\n",
      db.string()});
  ASSERT_EQ(holder->next_line(), "held");
  for (const auto& [name, args] : {std::pair{"dismiss_system_notices", R"({"ids":["win-1"]})"},
                                   std::pair{"clear_system_notices", "{}"}}) {
    const HarnessRun run = invoke({name, args});
    EXPECT_EQ(run.status, 1) << name << ": " << run.out;
    EXPECT_EQ(run.err, "The notices could not be removed (database is locked).\n") << name;
  }
  holder.reset();
  EXPECT_EQ(invoke({"system_notices"}).out, R"([{"id":"win-1","app":"Mail","body":"Hello","at":1700000000000}])" "\n");
  const HarnessRun dismissed = invoke({"dismiss_system_notices", R"({"ids":["win-1"]})"});
  EXPECT_EQ(dismissed.status, 0) << dismissed.err;
  EXPECT_EQ(dismissed.out, "null\n");
  EXPECT_EQ(invoke({"system_notices"}).out, "[]\n");
}

TEST_F(InvokeHarness, UsesTheAppsUsageStore) {
  // Focus sessions are numbered by the database, so a second run continues the first's count.
  EXPECT_EQ(invoke({"usage_focus_begin"}).out, "1\n");
  EXPECT_EQ(invoke({"usage_focus_begin"}).out, "2\n");
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "Quorvel" / "usage.db"));
}

// A PNG of noise stored without compression: its converted copies are hundreds of KiB.
std::string noise_png(std::uint32_t side) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string rows;
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < side; ++y) {
    rows += '\0';
    for (std::uint32_t x = 0; x < side * 3; ++x) rows += static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string idat(size, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 0);
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(side) + be32(side) + std::string("\x08\x02\x00\x00\x00", 5)) +
         chunk("IDAT", idat) + chunk("IEND", "");
}

TEST_F(InvokeHarness, AWritePastTheFileSizeLimitIsReportedNotFatal) {
  // The stores are set up first, so the limit meets only the converted copy.
  ASSERT_EQ(invoke({"usage_today"}).status, 0);
  TempDir pictures;
  const auto source = pictures.path() / "noise.png";
  {
    std::ofstream out(source, std::ios::binary);
    const std::string png = noise_png(256);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
  }
  const std::string args = R"({"path":")" + source.string() + R"(","format":"pdf"})";
  const HarnessRun run = invoke({"convert_image", args}, {"/usr/bin/prlimit", "--fsize=65536"});
  EXPECT_EQ(run.status, 1) << "-1: ended by a signal; out: " << run.out;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(pictures.path() / "noise-qv.pdf"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures.path()), std::filesystem::directory_iterator()), 1);
  // Without the limit the same copy is written.
  EXPECT_EQ(invoke({"convert_image", args}).status, 0);
  EXPECT_GT(std::filesystem::file_size(pictures.path() / "noise-qv.pdf"), 65536u);
}

TEST_F(InvokeHarness, LeavesCleanlyWhileABrightnessChangeIsUnderWay) {
  // The brightness worker is still inside XRandR when the command has answered.
  quorvel::testing::PrivateX x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedEnv display("DISPLAY", x.display().c_str());
  for (const char* level : {"30", "100", "55", "100"}) {
    const HarnessRun run = invoke({"set_brightness", std::string(R"({"level":)") + level + "}"});
    EXPECT_EQ(run.status, 0) << level << ": " << run.err;
    EXPECT_EQ(run.out, "null\n");
  }
}

TEST_F(InvokeHarness, ThreadsModeRunsTheBackgroundThreadsBeforeTheCommand) {
  // A player on a bus of the test's own: only the media watcher, one of the setup step's threads,
  // puts it into the now-playing record.
  ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const std::string address = bus.next_line();
  ASSERT_FALSE(address.empty());
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  ChildProcess player({"/usr/bin/python3", quorvel::testing::fixture_path("media/fake_player.py").string(), address,
                       "vlc", "Playing"});
  ASSERT_EQ(player.next_line(), "ready");

  const HarnessRun plain = invoke({"now_playing"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(R"("isPlaying":false,"title":null)"), std::string::npos) << plain.out;

  const HarnessRun threaded = invoke({"--threads", "4", "now_playing"});
  EXPECT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_NE(threaded.out.find(R"("isPlaying":true,"title":"Night Drive")"), std::string::npos) << threaded.out;
}

}  // namespace
