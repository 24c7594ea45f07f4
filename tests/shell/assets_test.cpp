// The embedded asset table as the fixture site builds it: lookup order, MIME types, and that
// what comes out is byte for byte what went in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "shell/assets.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
const AssetTable& shell_test_site();

namespace {

TEST(AssetLookup, FirstHitWinsInTheDocumentedOrder) {
  const AssetTable& site = shell_test_site();
  struct Row {
    const char* request;
    const char* served;
  };
  for (Row row : {
           Row{"", "/index.html"},
           Row{"/", "/index.html"},
           Row{"/about.html", "/about.html"},           // the path itself
           Row{"/about", "/about.html"},                // + ".html"
           Row{"/guide", "/guide.html"},                // + ".html" comes before + "/index.html"
           Row{"/docs", "/docs/index.html"},            // + "/index.html"
           Row{"/docs/", "/docs/index.html"},           // a trailing slash names the folder
           Row{"/sounds/rain.wav", "/sounds/rain.wav"}, // served though nothing uses it
           Row{"/files/naïve name.txt", "/files/naïve name.txt"},
           Row{"/no/such/deep/link", "/index.html"},    // anything else: the page
           Row{"/About", "/index.html"},                // exact, case-sensitive
           Row{"/sounds", "/index.html"},
       }) {
    const EmbeddedAsset* asset = lookup_asset(site, row.request);
    ASSERT_NE(asset, nullptr) << row.request;
    EXPECT_EQ(asset->path, row.served) << row.request;
  }
}

TEST(AssetLookup, ATableWithoutAPageAnswersNothingForUnknownPaths) {
  const EmbeddedAsset only{"/a.js", nullptr, 0, 0};
  AssetTable table{std::span<const EmbeddedAsset>(&only, 1)};
  EXPECT_EQ(lookup_asset(table, "/a.js"), &only);
  EXPECT_EQ(lookup_asset(table, "/"), nullptr);
  EXPECT_EQ(lookup_asset(table, "/b.js"), nullptr);
}

TEST(AssetTable, EveryAssetUnpacksToTheFileItWasBuiltFrom) {
  const auto root = testing::fixture_path("shell/site");
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    std::string path = "/" + std::filesystem::relative(item.path(), root).generic_string();
    const EmbeddedAsset* asset = shell_test_site().find(path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = unpack_asset(*asset);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, *read_file(item.path())) << path;
  }
  EXPECT_EQ(shell_test_site().entries.size(), files);
}

TEST(AssetTable, ACorruptStreamIsReportedNotServed) {
  const EmbeddedAsset original = *shell_test_site().find("/index.html");
  std::string damaged(reinterpret_cast<const char*>(original.data), original.size);
  damaged[damaged.size() / 2] ^= 0x5a;
  for (const EmbeddedAsset& bad : {
           EmbeddedAsset{original.path, reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(),
                         original.unpacked_size},
           EmbeddedAsset{original.path, original.data, original.size / 2, original.unpacked_size},  // truncated
           EmbeddedAsset{original.path, original.data, original.size, original.unpacked_size + 1},  // wrong size
       }) {
    EXPECT_FALSE(unpack_asset(bad));
  }
}

TEST(AssetTable, RequestsThatOverlapShareOneUnpackedCopy) {
  const EmbeddedAsset& page = *shell_test_site().find("/index.html");
  // Many requests at once, from several threads, as WebKit asks for an image named many times.
  std::vector<std::shared_ptr<const std::string>> held(16);
  std::vector<std::thread> threads;
  for (auto& slot : held) threads.emplace_back([&slot, &page] { slot = unpack_asset_shared(page); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(held[0]);
  EXPECT_EQ(*held[0], *unpack_asset(page));
  for (const auto& bytes : held) EXPECT_EQ(bytes.get(), held[0].get()) << "a second copy was unpacked";

  // Once every holder has let go, the copy is gone; a later request unpacks afresh.
  std::weak_ptr<const std::string> first = held[0];
  held.clear();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(*unpack_asset_shared(page), *unpack_asset(page));

  const EmbeddedAsset truncated{page.path, page.data, page.size / 2, page.unpacked_size};
  EXPECT_EQ(unpack_asset_shared(truncated), nullptr);
}

TEST(MimeType, ByExtension) {
  struct Row {
    const char* path;
    const char* type;
  };
  for (Row row : {
           Row{"/index.html", "text/html"},
           Row{"/assets/index-DLO9_XmY.js", "text/javascript"},
           Row{"/assets/ort-wasm-simd-threaded.asyncify-DXIbolS2.mjs", "text/javascript"},
           Row{"/assets/index-BvbXecfD.css", "text/css"},
           Row{"/icon.png", "image/png"},
           Row{"/assets/ort.wasm", "application/wasm"},
           Row{"/sounds/rain.wav", "audio/wav"},
           Row{"/assets/inter.woff2", "font/woff2"},
           Row{"/logo.svg", "image/svg+xml"},
           Row{"/ICON.PNG", "image/png"},
           Row{"/data.json", "application/json"},
           Row{"/assets.v2/LICENSE", "application/octet-stream"},  // a dot in a folder is no extension
           Row{"/archive.tar.gz", "application/octet-stream"},
           Row{"/noextension", "application/octet-stream"},
       }) {
    EXPECT_EQ(mime_type_for(row.path), row.type) << row.path;
  }
}

}  // namespace
}  // namespace quorvel
