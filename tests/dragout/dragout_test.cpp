#include <gtest/gtest.h>

#include <fstream>

#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "downloads/save_download.hpp"
#include "dragout/dragout.hpp"
#include "fakes/fake_notch_window.hpp"
#include "fakes/recording_event_sink.hpp"
#include "platform/drag_out.hpp"
#include "platform/event_loop.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Keeps posted tasks until the test runs them, as the main loop would after the command.
class QueueLoop : public EventLoop {
 public:
  bool accepts = true;
  std::vector<std::function<void()>> tasks;
  bool post(std::function<void()> task) override {
    if (!accepts) return false;
    tasks.push_back(std::move(task));
    return true;
  }
  void run_all() {
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& t : pending) t();
  }
};

class FakeDragSource : public DragSource {
 public:
  bool fails = false;
  std::vector<std::string> paths;
  std::string preview;
  std::function<void(bool)> done;
  Status begin(const std::vector<std::string>& p, const std::string& png, std::function<void(bool)> d) override {
    if (fails) return fail("no drag");
    paths = p;
    preview = png;
    done = std::move(d);
    return {};
  }
};


class DragOut : public ::testing::Test {
 protected:
  DragOutContext ctx() { return {active, loop, sink, window, source}; }
  fs::path file(const std::string& name, std::string_view bytes = "x") {
    auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  testing::TempDir dir;
  testing::ScopedEnv tmp{"TMPDIR", dir.path().c_str()};
  std::atomic<bool> active{false};
  std::shared_ptr<QueueLoop> loop = std::make_shared<QueueLoop>();
  std::shared_ptr<testing::RecordingEventSink> sink = std::make_shared<testing::RecordingEventSink>();
  std::shared_ptr<testing::FakeNotchWindow> window = std::make_shared<testing::FakeNotchWindow>();
  std::shared_ptr<FakeDragSource> source = std::make_shared<FakeDragSource>();
};

TEST_F(DragOut, OnlyAbsoluteExistingPathsAreDragged) {
  EXPECT_FALSE(drag_files_out({}, ctx()));
  EXPECT_FALSE(drag_files_out({"relative.txt", (dir.path() / "missing").string()}, ctx()));
  EXPECT_FALSE(active.load());
  EXPECT_TRUE(loop->tasks.empty());

  auto real = file("a.txt").string();
  EXPECT_TRUE(drag_files_out({(dir.path() / "missing").string(), real}, ctx()));
  EXPECT_TRUE(active.load());
  EXPECT_TRUE(source->paths.empty());  // not before the loop runs the posted drag
  loop->run_all();
  EXPECT_EQ(source->paths, (std::vector<std::string>{real}));
  source->done(true);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done"), (std::vector<std::string>{"true"}));
}

TEST_F(DragOut, FailuresClearTheFlagAndReportFalse) {
  auto real = file("a.txt").string();
  source->fails = true;
  ASSERT_TRUE(drag_files_out({real}, ctx()));
  loop->run_all();
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done"), (std::vector<std::string>{"false"}));

  window = nullptr;
  ASSERT_TRUE(drag_files_out({real}, ctx()));
  loop->run_all();
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done").size(), 2u);
}

TEST_F(DragOut, PostFailureLeavesTheFlagForTheHoverWatcher) {
  loop->accepts = false;
  EXPECT_FALSE(drag_files_out({file("a.txt").string()}, ctx()));
  EXPECT_TRUE(active.load());
}

TEST(DragOutName, SanitisingTable) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a<b>.png", "a_b_.png"},
      {"...", std::nullopt},
      {"   ", std::nullopt},
      {"name\t", "name_"},
      {" .hidden. ", "hidden"},
      {"a:b\"c|d?e*f\\g/h", "a_b_c_d_e_f_g_h"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", std::nullopt},
      {"x\x7f\xc2\x85y", "x__y"},
      {"\xe3\x80\x80wide space\xe3\x80\x80", "wide space"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(sanitize_drag_name(name), want) << name;
}

// A name the page hands over hides its real extension no more in a dragged file than in a
// download: both replace the same characters.
TEST(DragOutName, InvisibleAndReorderingCharactersAsInDownloads) {
  const std::pair<std::string, std::string> cases[] = {
      {"bidi\u202Egpj.exe", "bidi_gpj.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De.txt", "a_b_c_d_e.txt"},
      {"x\u2066y\u2067z\u2068w\u2069.txt", "x_y_z_w_.txt"},
      {"l\u200Er\u200Fa\u061C.txt", "l_r_a_.txt"},
      {"c1\u0080\u0085\u009F.csv", "c1___.csv"},
      {"tab\there\x7f.png", "tab_here_.png"},
      {"keep\u00A0nbsp\u200D\u060C.txt", "keep\u00A0nbsp\u200D\u060C.txt"},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(sanitize_drag_name(name), want) << name;
    EXPECT_EQ(safe_download_name(name), want) << name;
  }
}

TEST_F(DragOut, BytesAreWrittenToThePrivateFolderThenDragged) {
  ASSERT_TRUE(drag_bytes_out("a<b>.png", encode_base64("first"), ctx()));
  auto folder = drag_out_folder().value();
  EXPECT_EQ(folder.parent_path().parent_path(), dir.path());
  EXPECT_EQ((fs::status(folder.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
  auto written = folder / "a_b_.png";
  ASSERT_TRUE(drag_bytes_out("a<b>.png", encode_base64("second"), ctx()));  // same name: replaced
  std::ifstream in(written);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
  loop->run_all();
  EXPECT_EQ(source->paths, (std::vector<std::string>{written.string()}));
}

TEST_F(DragOut, BadDataOrNameWritesNothing) {
  EXPECT_FALSE(drag_bytes_out("a.txt", "Zg", ctx()));  // padding missing
  EXPECT_FALSE(drag_bytes_out("a.txt", "data:text/plain;base64,Zg==", ctx()));
  EXPECT_FALSE(drag_bytes_out("...", "Zg==", ctx()));
  EXPECT_FALSE(active.load());
  auto folder = dir.path() / ("quorvel-" + std::to_string(::getuid())) / "out";
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(DragOut, ALinkInTheFolderIsNotWrittenThrough) {
  auto folder = drag_out_folder().value();
  auto victim = file("victim.txt", "keep");
  fs::create_symlink(victim, folder / "x.txt");
  EXPECT_FALSE(drag_bytes_out("x.txt", encode_base64("evil"), ctx()));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

DecodedImage decode_png(const std::string& png) { return decode_image_bytes(png, ImageFormat::Png).value(); }

TEST_F(DragOut, PreviewIsAThumbnailOrThePageIcon) {
  DecodedImage wide;
  wide.width = 300;
  wide.height = 100;
  wide.layout = PixelLayout::Rgb;
  wide.pixels.assign(300 * 100 * 3, 200);
  file("wide.PNG", encode_image(wide, "png").value());
  auto thumb = decode_png(drag_preview_png((dir.path() / "wide.PNG").string()));
  EXPECT_EQ(thumb.width, 96u);
  EXPECT_EQ(thumb.height, 32u);
  EXPECT_EQ(thumb.layout, PixelLayout::Rgba);
  EXPECT_EQ(thumb.pixels[0], 200);
  EXPECT_EQ(thumb.pixels[3], 255);

  DecodedImage tiny = wide;
  tiny.width = 2;
  tiny.height = 1;
  tiny.pixels.assign(6, 10);
  file("tiny.webp", encode_image(tiny, "webp").value());
  auto grown = decode_png(drag_preview_png((dir.path() / "tiny.webp").string()));
  EXPECT_EQ(grown.width, 96u);
  EXPECT_EQ(grown.height, 48u);

  auto icon = decode_png(page_icon_png());
  EXPECT_EQ(icon.width, 56u);
  EXPECT_EQ(icon.height, 68u);
  auto px = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = &icon.pixels[(std::size_t(y) * 56 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 30), (std::vector<int>{150, 156, 166, 255}));  // border
  EXPECT_EQ(px(20, 30), (std::vector<int>{236, 238, 242, 255}));  // fill
  EXPECT_EQ(px(41, 5), (std::vector<int>{196, 200, 208, 255}));   // fold
  EXPECT_EQ(px(50, 5), (std::vector<int>{0, 0, 0, 0}));           // cut-off corner

  file("broken.webp", "RIFF....WEBPnope");
  EXPECT_EQ(drag_preview_png((dir.path() / "broken.webp").string()), page_icon_png());
  EXPECT_EQ(drag_preview_png((dir.path() / "notes.txt").string()), page_icon_png());
}

}  // namespace
}  // namespace quorvel
