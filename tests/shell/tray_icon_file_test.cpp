// The tray icon's file in the runtime folder: reused when it is already right, written when not,
// and a themed icon when the folder takes no file, so a full runtime folder never stops start-up.
#include "shell/tray_icon_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Reads the whole file as bytes; when no file exists nothing is inserted, so it returns an empty
// string, which is what cases that leave no file expect.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(TrayIconFile, ReusedWhenRightWrittenWhenPossibleThemedOtherwise) {
  const std::string png = "\x89PNG\r\n\x1a\n the icon";
  enum class There { Nothing, SameBytes, OtherBytes, Fifo };
  struct Case {
    const char* name;
    There there;
    bool full;  // no byte may be written
    bool own_icon;
    std::string left;  // the file's bytes afterwards
  } cases[] = {
      {"first start", There::Nothing, false, true, png},
      {"first start, full folder", There::Nothing, true, false, ""},
      {"same icon, full folder", There::SameBytes, true, true, png},
      {"older icon, full folder", There::OtherBytes, true, false, "older icon"},
      {"older icon", There::OtherBytes, false, true, png},
      {"a FIFO at its name", There::Fifo, false, true, png},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir.path() / "quorvel-tray.png";
    if (c.there == There::SameBytes) std::ofstream(file, std::ios::binary) << png;
    if (c.there == There::OtherBytes) std::ofstream(file, std::ios::binary) << "older icon";
    if (c.there == There::Fifo) {
      // The case expects the FIFO to end up holding the icon's bytes like any other file.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    TrayIconSource source;
    {
      // The limit lives only inside this block, so it covers just the call, and the reads and
      // directory walk below run without it.
      std::optional<testing::ScopedFileSizeLimit> full;
      if (c.full) full.emplace(0);
      source = place_tray_icon(dir.path(), "quorvel-tray", png);
    }
    // A folder-backed source points at this temp folder and the given base name; the themed
    // fallback has no folder and uses the fallback name.
    if (c.own_icon) {
      EXPECT_EQ(source.folder, dir.path());
      EXPECT_EQ(source.name, "quorvel-tray");
    } else {
      EXPECT_FALSE(source.folder);
      EXPECT_EQ(source.name, kFallbackTrayIconName);
    }
    EXPECT_EQ(contents(file), c.left);
    // An empty expected content means no file at all, so zero entries; otherwise exactly one, so
    // any temporary file left beside the icon fails.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, c.left.empty() ? 0u : 1u) << "no temporary file is left behind";
  }
}

// Empty icon bytes give the themed fallback even though the folder here takes writes.
TEST(TrayIconFile, AnIconThatCouldNotBeDrawnIsThemed) {
  testing::TempDir dir;
  const TrayIconSource source = place_tray_icon(dir.path(), "quorvel-tray", "");
  EXPECT_FALSE(source.folder);
  EXPECT_EQ(source.name, kFallbackTrayIconName);
}

}  // namespace
}  // namespace quorvel
