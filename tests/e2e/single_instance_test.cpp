// The one-instance guard with real lock files, sockets and the GLib main context.
#include "shell/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// The id names both files in the folder, <id>.lock and <id>.sock, as the tests below build them.
constexpr const char* kId = "com.quorvel.app";

// Runs the default main context until `done` holds, failing the test after 5 s.
template <class Pred>
void pump_until(Pred done) {
  bool timed_out = false;
  // The timeout source sets `timed_out` through the pointer and returns G_SOURCE_REMOVE, so it
  // fires at most once.
  guint timer = g_timeout_add(
      5000, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // Only an unfired timer is removed: a fired one has already removed itself, and a live one would
  // later write through a pointer to this finished frame.
  if (!timed_out) g_source_remove(timer);
  ASSERT_FALSE(timed_out) << "nothing arrived within 5 s";
}

// By default a launch hands over working directory "/" with a single argument; a failed acquire
// records its error and yields null.
std::unique_ptr<SingleInstance> acquire(const fs::path& folder, const HandOver& self = {"/", {"quorvel"}}) {
  auto guard = SingleInstance::acquire(folder, kId, self);
  EXPECT_TRUE(guard) << (guard ? "" : guard.error());
  return guard ? std::move(*guard) : nullptr;
}

TEST(SingleInstance, SecondLaunchHandsOverItsDirectoryAndArguments) {
  TempDir dir;
  auto first = acquire(dir.path());
  ASSERT_EQ(first->role(), SingleInstance::Role::First);
  std::vector<HandOver> received;
  // Messages from later launches arrive through the GLib main context, hence the pump_until calls
  // below.
  first->listen([&](const HandOver& h) { received.push_back(h); });

  // Spaces, non-ASCII text and an empty argument must all survive the hand-over unchanged.
  const HandOver launch{"/home/user/some dir", {"quorvel", "--flag", "with space", "ünïcode", ""}};
  auto second = acquire(dir.path(), launch);
  EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);

  pump_until([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], launch);

  // A third launch is handed over just the same.
  auto third = acquire(dir.path());
  EXPECT_EQ(third->role(), SingleInstance::Role::HandedOver);
  pump_until([&] { return received.size() == 2; });
}

TEST(SingleInstance, StaleSocketWithoutRunningInstanceStartsNormally) {
  TempDir dir;
  // What an instance that was killed leaves behind: a socket file nobody listens on.
  const fs::path socket_path = dir.path() / (std::string(kId) + ".sock");
  {
    // Binding creates the socket file; closing without listening leaves a path nobody accepts on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto first = acquire(dir.path());
  EXPECT_EQ(first->role(), SingleInstance::Role::First);
  int handed = 0;
  first->listen([&](const HandOver&) { ++handed; });
  auto second = acquire(dir.path());
  EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);
  pump_until([&] { return handed == 1; });
}

TEST(SingleInstance, LockHeldButNobodyListeningStartsNormally) {
  TempDir dir;
  // Another process holds the lock but has not (or no longer) a socket.
  int holder = ::open((dir.path() / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT, 0600);
  // The lock is held through another descriptor while no socket exists; acquire must still come
  // out as First.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  auto launch = acquire(dir.path());
  EXPECT_EQ(launch->role(), SingleInstance::Role::First);
  ::close(holder);
}

TEST(SingleInstance, LockIsReleasedWhenTheFirstInstanceEnds) {
  TempDir dir;
  auto first = acquire(dir.path());
  first->listen([](const HandOver&) {});
  // Destroying the guard removes the socket file and frees the lock, so the next acquire is First
  // again.
  first.reset();
  EXPECT_FALSE(fs::exists(dir.path() / (std::string(kId) + ".sock")));
  auto next = acquire(dir.path());
  EXPECT_EQ(next->role(), SingleInstance::Role::First);
}

TEST(SingleInstance, OversizedMessageIsDropped) {
  TempDir dir;
  auto first = acquire(dir.path());
  std::vector<std::string> directories;
  first->listen([&](const HandOver& h) { directories.push_back(h.working_directory); });
  // A 70 KiB working directory; the listener must drop that message and still deliver the next
  // launch's.
  auto big = acquire(dir.path(), HandOver{std::string(70 * 1024, 'x'), {}});
  auto normal = acquire(dir.path(), HandOver{"/normal", {}});
  pump_until([&] { return !directories.empty(); });
  EXPECT_EQ(directories, std::vector<std::string>{"/normal"});
}

TEST(HandOverMessage, DecodesOnlyWellFormedMessages) {
  struct Case {
    std::string wire;
    std::optional<HandOver> expected;
  };
  // The wire form is the working directory and then each argument, each ended by a NUL; input
  // lacking a final NUL is rejected.
  const Case cases[] = {
      {std::string("/w\0", 3), HandOver{"/w", {}}},
      {std::string("/w\0a\0\0", 6), HandOver{"/w", {"a", ""}}},
      {std::string("\0", 1), HandOver{"", {}}},
      {"", std::nullopt},
      {"/w", std::nullopt},                             // cut off before its end
      {std::string("/w\0arg", 6), std::nullopt},
  };
  // The size is printed on failure since the text may hold NULs.
  for (const Case& c : cases) EXPECT_EQ(decode_hand_over(c.wire), c.expected) << c.wire.size();
  // A newline and a space inside fields survive because only NUL separates them.
  const HandOver round{"/tmp/a\nb", {"x", "y z"}};
  EXPECT_EQ(decode_hand_over(encode_hand_over(round)), round);
}

TEST(InstanceRuntimeDir, PrivateFolderInTheUsersRuntimeDir) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  auto folder = instance_runtime_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir.path() / "quorvel");
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  // Only the permission bits are compared: the folder must be 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceRuntimeDir, RefusesAFolderOpenToOthers) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  fs::create_directory(dir.path() / "quorvel");
  ::chmod((dir.path() / "quorvel").c_str(), 0777);
  // A folder that group and others may write is refused rather than reused.
  EXPECT_FALSE(instance_runtime_dir());
}

TEST(InstanceRuntimeDir, WithoutAUsableRuntimeDirUsesThePrivateTempFolder) {
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const std::string missing = (dir.path() / "run" / "user" / "1000").string();
  const std::string file = (dir.path() / "not-a-folder").string();
  ASSERT_TRUE(write_file_atomic(file, ""));
  // Unset, relative, gone with the session that set it, not a folder, and one of root's (when
  // the tests run as another user).
  for (const char* value : {static_cast<const char*>(nullptr), "run/user", missing.c_str(), file.c_str(),
                            ::getuid() == 0 ? "" : "/root"}) {
    // Each value is set in turn and restored when `runtime` goes out of scope.
    SCOPED_TRACE(value ? value : "(unset)");
    ScopedEnv runtime("XDG_RUNTIME_DIR", value);
    auto folder = instance_runtime_dir();
    ASSERT_TRUE(folder) << folder.error();
    // Every unusable value falls back to the per-uid folder under TMPDIR.
    EXPECT_EQ(*folder, dir.path() / ("quorvel-" + std::to_string(::getuid())));
  }
  // The fallback must not create the missing runtime path.
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace quorvel
