/*
 * Tests saving a downloaded file and finding the folder it goes to. Small helpers write, read and
 * list files and check UTF-8. Table tests cover the pure name functions `safe_download_name` and
 * `numbered_download_name`. A fixture gives each `save_download` test a temporary folder holding a
 * staged source file and a `Downloads` path that the test creates, blocks or leaves missing. A
 * forked child with its own mount namespace puts a tiny or read-only tmpfs under that folder to
 * make the save fail. The last tests feed `user-dirs.dirs` text and environment values to the
 * download-folder lookup.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/files.hpp"
#include "downloads/download_folder.hpp"
#include "downloads/save_download.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  auto text = read_file(path);
  // A failed read yields a marker string, so a missing file fails the comparison instead of
  // throwing.
  return text ? *text : "<unreadable>";
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  // Sorted so that checks against expected lists do not depend on directory iteration order.
  std::sort(out.begin(), out.end());
  return out;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and any other byte gives 0. For example, "é" is C3 A9: C3 >> 5 is 6, so its
    // length is 2, and A9 & 0xC0 is 0x80, a continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence running past the end is rejected, which catches a name cut in the middle of a
    // character.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

TEST(SafeDownloadName, APageNameNeverLeavesTheFolderOrHides) {
  struct Row {
    std::string suggested, safe;
  };
  const Row rows[] = {
      {"quorvel-usage.csv", "quorvel-usage.csv"},
      {"Quorvel 2026-03-03 14-05-09-qv.webp", "Quorvel 2026-03-03 14-05-09-qv.webp"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\evil.exe", "_.._evil.exe"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"..", "download"},
      {"", "download"},
      {"  ", "download"},
      {"trailing. ", "trailing"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"line\nbreak\x7f\x01.csv", "line_break__.csv"},
      {"naïve €.txt", "naïve €.txt"},
      // Invisible controls that change how the rest reads: C1 and bidirectional ones.
      {"bidi\u202Egpj.exe", "bidi_gpj.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De.txt", "a_b_c_d_e.txt"},
      {"\u2066x\u2067y\u2068z\u2069.txt", "_x_y_z_.txt"},
      {"l\u200Er\u200Fa\u061C.txt", "l_r_a_.txt"},
      {"c1\u0080\u0085\u009F.csv", "c1___.csv"},
      // Their neighbours are ordinary text.
      {"\u00A0nbsp\u00A9\u200D\u2070\u060C.txt", "\u00A0nbsp\u00A9\u200D\u2070\u060C.txt"},
  };
  for (const Row& row : rows) EXPECT_EQ(safe_download_name(row.suggested), row.safe) << row.suggested;
}

TEST(SafeDownloadName, ALongNameIsCutOnACharacterBoundaryKeepingItsExtension) {
  std::string accents;
  // 200 two-byte characters make 400 bytes, well past the 240-byte cap, so the name must be cut.
  for (int i = 0; i < 200; ++i) accents += "é";  // 400 bytes
  std::string cut = safe_download_name(accents + ".png");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_TRUE(cut.ends_with("é.png")) << cut;
  EXPECT_TRUE(valid_utf8(cut));

  std::string bare = safe_download_name("x" + accents);  // no extension to keep
  EXPECT_LE(bare.size(), 240u);
  EXPECT_TRUE(valid_utf8(bare));
  // Room for the largest number stays within the system's 255-byte limit.
  EXPECT_LE(numbered_download_name(cut, 9999).size(), 255u);
}

TEST(NumberedDownloadName, TheNumberGoesBeforeTheLastExtension) {
  EXPECT_EQ(numbered_download_name("holiday-qv.png", 0), "holiday-qv.png");
  EXPECT_EQ(numbered_download_name("holiday-qv.png", 1), "holiday-qv (1).png");
  // Only the last extension stays after the number.
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_download_name("README", 3), "README (3)");
}

class SaveDownloadTest : public ::testing::Test {
 protected:
  // The folder is not created here, so each test decides whether it exists, is missing or is a
  // plain file.
  TempDir dir;
  fs::path source = dir.path() / "staged";
  fs::path folder = dir.path() / "Downloads";
};

TEST_F(SaveDownloadTest, SavesTheBytesUnderTheNameInAFolderItCreates) {
  std::string bytes("day,app,seconds\n\0\xff", 18);
  write(source, bytes);
  fs::path nested = folder / "deeper";
  auto saved = save_download(nested, "quorvel-usage.csv", source);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, nested / "quorvel-usage.csv");
  EXPECT_EQ(read(*saved), bytes);
  // Listing the folder after the save shows that the save left only the final name behind.
  EXPECT_EQ(names_in(nested), std::vector<std::string>{"quorvel-usage.csv"});  // no temporary left
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*saved)));
}

TEST_F(SaveDownloadTest, AClashGetsTheFirstFreeNumberAndNothingIsReplaced) {
  fs::create_directories(folder);
  write(folder / "x.csv", "first");
  write(folder / "x (1).csv", "second");
  // A link under the next name counts as taken too, and what it points at is not written.
  fs::create_symlink(dir.path() / "elsewhere", folder / "x (2).csv");
  write(source, "new");
  auto saved = save_download(folder, "x.csv", source);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->filename(), "x (3).csv");
  EXPECT_EQ(read(*saved), "new");
  EXPECT_EQ(read(folder / "x.csv"), "first");
  EXPECT_EQ(read(folder / "x (1).csv"), "second");
  // The link target stays absent, so the save neither followed the link nor wrote through it.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"x (1).csv", "x (2).csv", "x (3).csv", "x.csv"}));

  // The same name saved twice more: each takes the next number.
  auto again = save_download(folder, "x.csv", source);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->filename(), "x (4).csv");
}

TEST_F(SaveDownloadTest, AFolderThatIsAFileOrMissingDataFailsWithAReason) {
  write(source, "bytes");
  write(folder, "a file where the folder should be");
  auto saved = save_download(folder, "x.csv", source);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), folder.string() + " is not a folder");
  EXPECT_EQ(read(folder), "a file where the folder should be");

  // `names_in` throws on a missing folder, so this check also needs the save to have made `ok`
  // before failing on the source, leaving it empty.
  auto gone = save_download(dir.path() / "ok", "x.csv", dir.path() / "no-such-staged-file");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "the downloaded data could not be read (no such file or directory)");
  EXPECT_TRUE(names_in(dir.path() / "ok").empty());
}

// Runs `body` in a child process with a mount namespace of its own (a user namespace as well when
// not root), so it can mount a small or read-only disk; the mounts vanish with the child. The
// child's exit status is the result: 0 passed, 77 namespaces unavailable, anything else failed.
int in_private_mounts(const std::function<bool()>& body) {
  // The namespace and mount changes happen only in the child, so the test process keeps its own
  // mounts.
  pid_t child = fork();
  if (child == 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    // A plain mount namespace works when running as root; otherwise the child tries a user
    // namespace as well.
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
      auto put = [](const char* file, const std::string& text) {
        int fd = ::open(file, O_WRONLY);
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      // An unprivileged process must deny setgroups before it may write its gid_map.
      put("/proc/self/setgroups", "deny");
      // Maps id 0 inside the namespace to the caller's uid and gid, one id each, giving the rights
      // needed to mount.
      if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        _exit(77);
    }
    // Making every mount private stops the tmpfs from spreading back to the parent's mount
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    // `_exit` leaves at once, without running the parent's exit handlers or test teardown in the
    // child.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal counts as failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST_F(SaveDownloadTest, AFullOrReadOnlyDiskLeavesNoFileAndSaysWhy) {
  // At 256 KiB the file is larger than the 64 KiB tmpfs, so that save runs out of space; the
  // read-only mount fails before any byte is written.
  std::string big(256 * 1024, 'x');
  write(source, big);
  fs::create_directories(folder);
  struct Row {
    const char* options;
    unsigned long flags;
    const char* reason;
  };
  for (Row row : {Row{"size=64k", 0, "the disk is full"}, Row{"size=1m", MS_RDONLY, "the download folder is read-only"}}) {
    int status = in_private_mounts([&] {
      // A mount failure is reported as namespaces being unavailable, so the test is skipped rather
      // than failed.
      if (mount("tmpfs", folder.c_str(), "tmpfs", row.flags, row.options) != 0) _exit(77);
      auto saved = save_download(folder, "big.bin", source);
      bool ok = !saved && saved.error() == row.reason && names_in(folder).empty();
      // Failures inside the child never reach the parent's test results, so the details are
      // printed here.
      if (!ok) fprintf(stderr, "%s: %s, files: %zu\n", row.options, saved ? "saved" : saved.error().c_str(),
                       names_in(folder).size());
      return ok;
    });
    // `GTEST_SKIP` returns from the test, so the remaining rows are not run either.
    if (status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0) << row.reason;
  }
}

TEST(DownloadFolder, ReadsTheUserDirsFileAsGLibDoes) {
  const fs::path home = "/home/ann";
  struct Row {
    const char* text;
    std::optional<fs::path> folder;
  };
  // The later of two assignments wins and a trailing slash is dropped. Unquoted or relative
  // values, commented lines, other keys and an unclosed quote all give no folder.
  const Row rows[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads"},
      {"# comment\n  XDG_DOWNLOAD_DIR = \"$HOME/Téléchargements/\"\n", "/home/ann/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl\"", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ann/b"},
      {"XDG_DOWNLOAD_DIR=relative\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/no closing quote\n", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(user_dirs_download_dir(row.text, home), row.folder) << row.text;
}

TEST(DownloadFolder, FallsBackToDownloadsInTheHomeFolder) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path config = dir.path() / "config";
  fs::create_directories(config);
  // The two values are the home folder and the config folder, in that order.
  DownloadFolderEnv env{home.string(), config.string()};
  EXPECT_EQ(download_folder(env), home / "Downloads");  // no user-dirs file

  write(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  EXPECT_EQ(download_folder(env), home / "Incoming");

  // A relative XDG_CONFIG_HOME is ignored for ~/.config.
  fs::create_directories(home / ".config");
  write(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  // A relative or empty config folder falls back to `.config` under the home folder.
  EXPECT_EQ(download_folder({home.string(), "relative/config"}), fs::path("/srv/dl"));
  EXPECT_EQ(download_folder({home.string(), ""}), fs::path("/srv/dl"));

  // A FIFO where the file should be is not waited on.
  fs::remove(config / "user-dirs.dirs");
  // Opening a FIFO for reading blocks until a writer appears, so this check would hang if the
  // lookup opened it that way.
  ASSERT_EQ(mkfifo((config / "user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(download_folder(env), home / "Downloads");

  // With no home folder there is no fallback, so the lookup reports an error.
  auto homeless = download_folder({"", ""});
  ASSERT_FALSE(homeless);
  EXPECT_EQ(homeless.error(), "there is no home folder to save into");
}

}  // namespace
}  // namespace quorvel
