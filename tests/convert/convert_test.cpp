/*
 * Tests the image jobs that work from a file. convert_image_blocking writes a copy beside its
 * source under a "-qv" name, estimate_image_blocking reports each format's encoded length, and
 * image_png_blocking returns that PNG in Base64. Each test builds its sources in a temporary
 * directory of its own and checks results against encode_or_die of the same decoded pixels. The
 * tests of failure fork a child, so that a file size limit or a SIGKILL reaches only the child,
 * and then check that the directory holds no partial copy.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::encode_or_die;
using testing::make_image;

// Each test gets a fresh TempDir, so every copy's name starts its sequence from the beginning.
class ConvertImage : public ::testing::Test {
 protected:
  // Writes a 12 x 8 PNG of the given layout and depth under `name` and returns its path.
  fs::path source(const char* name, PixelLayout layout = PixelLayout::Rgba, int depth = 8) {
    auto path = dir.path() / name;
    testing::write_bytes(path, encode_or_die(make_image(12, 8, layout, depth), "png"));
    return path;
  }
  testing::TempDir dir;
};

TEST_F(ConvertImage, FormatNamesAreCheckedBeforeTheFileIsOpened) {
  for (const char* format : {"jpg", "", "gif", "PDF ", "jpeg\n"})
    EXPECT_EQ(convert_image_blocking(dir.path() / "missing.png", format).error(), "unknown format") << format;
  auto src = source("photo.png");
  auto upper = convert_image_blocking(src, "PNG");
  ASSERT_TRUE(upper) << upper.error();
  // The result is the copy's path: the source's stem, "-qv", then the extension of the format.
  EXPECT_EQ(*upper, (dir.path() / "photo-qv.png").string());
  auto mixed = convert_image_blocking(src, "Jpeg");
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(*mixed, (dir.path() / "photo-qv.jpg").string());
}

// The first copy has no number, the second is "-2", and so on up to "-50".
TEST_F(ConvertImage, NamingSequenceRunsToFiftyThenFails) {
  auto src = source("photo.png");
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    auto r = convert_image_blocking(src, "jpeg");
    ASSERT_TRUE(r) << i << ": " << r.error();
    names.push_back(fs::path(*r).filename().string());
  }
  EXPECT_EQ(names[0], "photo-qv.jpg");
  EXPECT_EQ(names[1], "photo-qv-2.jpg");
  EXPECT_EQ(names[2], "photo-qv-3.jpg");
  EXPECT_EQ(names[49], "photo-qv-50.jpg");
  // With all fifty names taken, the job fails without creating a 51st file.
  EXPECT_EQ(convert_image_blocking(src, "jpeg").error(), "too many converted copies");
  EXPECT_FALSE(fs::exists(dir.path() / "photo-qv-51.jpg"));
}

// Names are tried from the first one each time rather than counted on from the last copy. Two
// files of other content hold the first two names, so "-3" is used.
TEST_F(ConvertImage, AGapInTheSequenceIsFilledFirst) {
  auto src = source("photo.png");
  testing::write_bytes(dir.path() / "photo-qv.webp", "taken");
  testing::write_bytes(dir.path() / "photo-qv-2.webp", "taken");
  EXPECT_EQ(fs::path(convert_image_blocking(src, "webp").value()).filename(), "photo-qv-3.webp");
}

TEST_F(ConvertImage, ALinkAtACandidateNameIsNeverFollowed) {
  auto src = source("photo.png");
  auto target = dir.path() / "elsewhere.txt";
  // A dangling link still holds its name: the copy goes to the next name and nothing is written
  // through the link.
  fs::create_symlink(target, dir.path() / "photo-qv.png");  // dangling
  auto r = convert_image_blocking(src, "png");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::path(*r).filename(), "photo-qv-2.png");
  EXPECT_FALSE(fs::exists(target));
}

// Only the last extension is dropped. A name that is nothing but an extension stays whole. A path
// with no file name, or one holding the byte 0xFF, gets "image".
TEST(ConvertNames, StemRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/pics/photo.png", "photo"}, {"archive.tar.png", "archive.tar"}, {".png", ".png"},
      {"noext", "noext"},           {"/pics/", "image"},               {"a.b.c", "a.b"},
      {"bad\xff.png", "image"},
  };
  for (auto [path, stem] : cases) EXPECT_EQ(converted_stem(path), stem) << path;
}

// "./rel.png" is the same file as "rel.png", so its copy gets the next free name, "-2". The result
// keeps the prefix the caller gave.
TEST_F(ConvertImage, RelativeSourceGivesARelativeResult) {
  source("rel.png");
  fs::create_directory(dir.path() / "sub");
  testing::write_bytes(dir.path() / "sub" / "rel.png", read_file_for_test(dir.path() / "rel.png"));
  auto old = fs::current_path();
  fs::current_path(dir.path());
  const std::pair<const char*, const char*> cases[] = {
      {"rel.png", "rel-qv.webp"}, {"sub/rel.png", "sub/rel-qv.webp"}, {"./rel.png", "./rel-qv-2.webp"}};
  for (auto [from, to] : cases) {
    auto r = convert_image_blocking(from, "webp");
    // On failure the error is compared in place of the path, so a mismatch prints the reason.
    EXPECT_EQ(r ? *r : r.error(), to);
    EXPECT_TRUE(fs::exists(to)) << to;
  }
  // The loop uses EXPECT, not ASSERT, so this line is always reached and later tests do not run in
  // a removed directory.
  fs::current_path(old);
}

// A 16-bit RGB source keeps 16 bits as PNG but comes back at 8 from WebP. A grey-with-alpha source
// becomes a DeviceGray PDF.
TEST_F(ConvertImage, SixteenBitPngStaysSixteenBitAndGreyPdfIsGrey) {
  auto src = source("deep.png", PixelLayout::Rgb, 16);
  auto png = decode_image_file(convert_image_blocking(src, "png").value());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bit_depth, 16);
  auto webp = decode_image_file(convert_image_blocking(src, "webp").value());
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->bit_depth, 8);

  auto grey = source("grey.png", PixelLayout::GreyAlpha);
  auto pdf = read_file_for_test(convert_image_blocking(grey, "pdf").value());
  EXPECT_NE(pdf.find("/DeviceGray"), std::string::npos);
  // The last "%%EOF\n" starting six bytes before the end means the file ends exactly with it.
  EXPECT_EQ(pdf.rfind("%%EOF\n"), pdf.size() - 6);
}

// A write that fails part-way (here: the file size limit) leaves no partial copy behind.
TEST_F(ConvertImage, FailedWriteRemovesThePartialFile) {
  auto path = dir.path() / "big.png";
  // 200 x 200 RGB is 120,000 bytes. The top byte of a linear congruential generator makes it noise
  // that PNG cannot shrink below the 4096-byte limit.
  auto noise = make_image(200, 200, PixelLayout::Rgb);
  std::uint32_t seed = 1;
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  testing::write_bytes(path, encode_or_die(noise, "png"));
  // Only the child takes the limit. Ignoring SIGXFSZ makes an oversized write return an error
  // instead of killing the process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto r = convert_image_blocking(path, "png");
    bool partial_left = fs::exists(dir.path() / "big-qv.png");
    // 0 means the job failed and left no file, 2 that it succeeded, 3 that it failed but left
    // "big-qv.png".
    _exit(r ? 2 : partial_left ? 3 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the write succeeded, 3: a partial file was left";
}

// kill -9 the moment anything appears under a copy's name: what is there must be the whole copy.
TEST_F(ConvertImage, AKilledConversionLeavesNoPartialCopy) {
  auto path = dir.path() / "noise.png";
  // 1500 x 1500 RGB noise is 6,750,000 bytes of pixels. Its PNG must exceed 4 MiB so the write
  // lasts long enough to be interrupted.
  auto noise = make_image(1500, 1500, PixelLayout::Rgb);
  std::uint32_t seed = 3;
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  testing::write_bytes(path, encode_or_die(noise, "png"));
  // The expected length is that of the decoded pixels re-encoded, which is what a whole copy
  // holds.
  const std::size_t whole = encode_or_die(decode_image_file(path).value(), "png").size();
  ASSERT_GT(whole, 4u << 20);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // The watch is set up before the fork, so the copy's name cannot appear unseen. IN_MOVED_TO
    // also catches a file renamed into place.
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Why it failed (a full disk, say) is this test's only clue.
      const auto converted = convert_image_blocking(path, "png");
      if (!converted) std::fprintf(stderr, "the conversion failed: %s\n", converted.error().c_str());
      _exit(converted ? 0 : 1);
    }
    bool appeared = false;
    int status = 0;
    bool ended = false;
    alignas(inotify_event) char events[4096];
    // Waits for the name; a child that ends without making one ends the wait (and fails below).
    while (!appeared && !ended) {
      pollfd ready{watch, POLLIN, 0};
      // On each 100 ms timeout, the loop checks whether the child has ended and reaps it if so.
      if (::poll(&ready, 1, 100) == 0) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        continue;
      }
      ssize_t n = ::read(watch, events, sizeof events);
      // A read error ends the wait with `appeared` false, and the assertion below then fails.
      if (n <= 0) break;
      // inotify records vary in length: a fixed header followed by `len` bytes of name.
      for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0 && std::string_view(event->name).starts_with("noise-qv")) appeared = true;
      }
    }
    // A child that has already ended was reaped in the loop; any other is killed and reaped here.
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ::close(watch);
    ASSERT_TRUE(appeared) << "the conversion ended with status " << status << " and wrote no copy";
    // Every file under the prefix must be the full encoding. Removing them lets the next attempt
    // use the first name again.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("noise-qv")) continue;
      EXPECT_EQ(fs::file_size(entry.path()), whole) << name << " is a partial copy";
      fs::remove(entry.path());
    }
  }
}

// Each field equals the length of that format's encoding. The JSON opens with the "jpeg" key.
TEST_F(ConvertImage, EstimateCountsEveryFormatOrFailsAsAWhole) {
  auto src = source("photo.png");
  auto e = estimate_image_blocking(src);
  ASSERT_TRUE(e) << e.error();
  auto img = decode_image_file(src).value();
  EXPECT_EQ(e->png, encode_or_die(img, "png").size());
  EXPECT_EQ(e->jpeg, encode_or_die(img, "jpeg").size());
  EXPECT_EQ(e->webp, encode_or_die(img, "webp").size());
  EXPECT_EQ(e->pdf, encode_or_die(img, "pdf").size());
  EXPECT_EQ(dump_compact(to_json(*e)).rfind("{\"jpeg\":", 0), 0u);

  auto wide = dir.path() / "wide.png";
  // 16384 pixels is one past the widest side WebP takes, so the whole estimate fails with the WebP
  // encoder's own error.
  testing::write_bytes(wide, encode_or_die(make_image(16384, 1, PixelLayout::Rgb), "png"));
  auto refused = estimate_image_blocking(wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), encode_image(decode_image_file(wide).value(), "webp").error());
  testing::write_bytes(dir.path() / "text.png", "not an image");
  EXPECT_FALSE(estimate_image_blocking(dir.path() / "text.png"));
}

// The estimate runs its WebP encoding beside the others, or last, once the pixels have gone into
// its picture when together they would pass the memory limit: the same lengths either way.
TEST_F(ConvertImage, TheEstimateGivesTheSameLengthsWithItsEncodingsTogetherOrInTurn) {
  // A 16-bit RGBA image and an 8-bit grey one, each estimated with the WebP encoding run beside
  // the others and then in turn.
  for (const auto& [layout, depth] : {std::pair{PixelLayout::Rgba, 16}, std::pair{PixelLayout::Grey, 8}}) {
    SCOPED_TRACE(depth);
    const DecodedImage image = make_image(97, 61, layout, depth);
    for (bool beside : {true, false}) {
      auto e = estimate_sizes(image, beside);
      ASSERT_TRUE(e) << e.error();
      EXPECT_EQ(e->jpeg, encode_or_die(image, "jpeg").size());
      EXPECT_EQ(e->png, encode_or_die(image, "png").size());
      EXPECT_EQ(e->webp, encode_or_die(image, "webp").size());
      EXPECT_EQ(e->pdf, encode_or_die(image, "pdf").size());
    }
  }
}

// A copy is written as its encoder makes it, in pieces: the file holds that encoding whole.
TEST_F(ConvertImage, ACopyHoldsTheWholeEncoding) {
  // 500 x 400 pixels of 16-bit RGBA is 1,600,000 bytes of noise, whose PNG exceeds 1 MiB.
  DecodedImage noise = make_image(500, 400, PixelLayout::Rgba, 16);
  std::uint32_t seed = 5;
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const auto src = dir.path() / "noise.png";
  testing::write_bytes(src, encode_or_die(noise, "png"));
  for (const char* format : {"png", "jpeg", "webp", "pdf"}) {
    SCOPED_TRACE(format);
    auto copy = convert_image_blocking(src, format);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(read_file_for_test(*copy), encode_or_die(noise, format));
  }
  EXPECT_GT(encode_or_die(noise, "png").size(), 1u << 20) << "longer than a few of the pieces written";
}

// Strict decoding of the text must give back exactly the PNG encoding, and its length is a
// multiple of four. A missing file fails.
TEST_F(ConvertImage, PngExportIsBase64OfThePngEncoding) {
  auto src = source("photo.png");
  auto text = image_png_blocking(src);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->size() % 4, 0u);
  auto bytes = decode_base64_strict(*text);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, encode_or_die(decode_image_file(src).value(), "png"));
  EXPECT_FALSE(image_png_blocking(dir.path() / "missing.png"));
}

// A truncated JPEG and a FIFO named like a JPEG must fail in every job and every format.
TEST_F(ConvertImage, DamagedJpegsAndFifosAreRefusedByEveryJob) {
  auto cut = dir.path() / "cut.jpg";
  testing::write_bytes(cut, read_file_for_test(testing::fixture_path("convert/cut-in-half.jpg")));
  auto fifo = dir.path() / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {cut, fifo}) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_FALSE(estimate_image_blocking(path));
    EXPECT_FALSE(image_png_blocking(path));
    for (const char* format : {"png", "jpeg", "webp", "pdf"}) EXPECT_FALSE(convert_image_blocking(path, format));
  }
  // Two entries remain, cut.jpg and pipe.jpg, so no failed job left a copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no copy written";
  // The CMYK source ImageMagick made converts like any other.
  auto ycck = dir.path() / "ycck.jpg";
  testing::write_bytes(ycck, read_file_for_test(testing::fixture_path("convert/ycck-red-over-blue.jpg")));
  auto png = convert_image_blocking(ycck, "png");
  ASSERT_TRUE(png) << png.error();
  // The YCCK JPEG is converted to an RGB PNG.
  EXPECT_EQ(decode_image_file(*png).value().layout, PixelLayout::Rgb);
}

}  // namespace
}  // namespace quorvel
