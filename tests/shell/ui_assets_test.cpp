// The asset table the binary ships, built from ui/: the ambient clips and the emoji sheet are
// served from it as they are, and the sheet stays out of the first bundle the page loads.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace quorvel {
namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24 | static_cast<std::uint8_t>(b[at + 1]) << 16 |
         static_cast<std::uint8_t>(b[at + 2]) << 8 | static_cast<std::uint8_t>(b[at + 3]);
}

std::string served(std::string_view path) {
  const EmbeddedAsset* asset = lookup_asset(embedded_ui_assets(), path);
  if (asset == nullptr || asset->path != path) return {};
  return unpack_asset(*asset).value_or(std::string{});
}

TEST(ShippedAssets, TheEightAmbientClipsAreTwoSecondsOf16kHzMonoPcm) {
  std::set<std::string> distinct;
  for (const char* name : {"coffee", "fireworks", "forest", "lofi", "office", "rain", "waves", "whispers"}) {
    const std::string path = std::string("/sounds/") + name + ".wav";
    const std::string wav = served(path);
    ASSERT_EQ(wav.size(), 64'044u) << path << " is not served as itself";
    EXPECT_EQ(mime_type_for(path), "audio/wav");
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 64'036u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(wav, 20), 1) << "PCM";
    EXPECT_EQ(le16(wav, 22), 1) << "mono";
    EXPECT_EQ(le32(wav, 24), 16'000u);
    EXPECT_EQ(le16(wav, 34), 16) << "bits per sample";
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 64'000u);
    EXPECT_NE(wav.find_first_not_of('\0', 44), std::string::npos) << path << " is silent";
    distinct.insert(wav.substr(44));
  }
  EXPECT_EQ(distinct.size(), 8u) << "each clip has a sound of its own";
}

TEST(ShippedAssets, TheEmojiSheetIsServedAndOnlyTheEmojiPageAsksForIt) {
  std::string sheet_path;
  for (const EmbeddedAsset& asset : embedded_ui_assets().entries) {
    if (asset.path.starts_with("/assets/32-") && asset.path.ends_with(".png")) {
      EXPECT_TRUE(sheet_path.empty()) << "two sheets: " << sheet_path << " and " << asset.path;
      sheet_path = asset.path;
    }
  }
  ASSERT_FALSE(sheet_path.empty());
  const std::string png = served(sheet_path);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(png, 16), 2108u) << "width: 62 cells of 34 px";
  EXPECT_EQ(be32(png, 20), 2108u) << "height: 62 cells of 34 px";

  // The address is named once, by the module that fetches the sheet into the copy the glyphs' one
  // rule names (so the engine loads and decodes one image for every glyph), and by nothing the page
  // loads at start (what index.html names). No stylesheet names the file itself.
  const std::string page = served("/index.html");
  const std::string file = sheet_path.substr(sheet_path.rfind('/') + 1);
  int naming = 0;
  for (const EmbeddedAsset& asset : embedded_ui_assets().entries) {
    if (!asset.path.ends_with(".js") && !asset.path.ends_with(".css")) continue;
    const std::string text = served(asset.path);
    if (text.find(file) == std::string::npos) continue;
    ++naming;
    EXPECT_TRUE(asset.path.ends_with(".js")) << asset.path << " names the sheet";
    EXPECT_EQ(page.find(asset.path), std::string::npos) << asset.path << " loads with the page";
  }
  EXPECT_EQ(naming, 1);
}

}  // namespace
}  // namespace quorvel
