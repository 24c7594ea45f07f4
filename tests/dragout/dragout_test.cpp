/*
 * Tests the drag-out commands against fakes: drag_files_out and drag_bytes_out take a
 * DragOutContext built by the fixture, raise the shared `active` flag and hand a preview job to
 * `pool`, and that job posts the drag onto QueueLoop, where FakeDragSource receives the paths and
 * preview PNG. Nothing runs by itself, so each test steps the stages in order with make_previews
 * and QueueLoop::run_all, then calls the source's stored completion to see the flag lowered and a
 * drag-out-done event recorded. Name sanitising is checked against tables, and byte drags against
 * the files left in the private folder under TMPDIR.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "downloads/save_download.hpp"
#include "dragout/dragout.hpp"
#include "fakes/fake_notch_window.hpp"
#include "fakes/in_process_image_worker.hpp"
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
  // When false, post refuses the task and returns false, as a loop that is shutting down would, so
  // the test sees the task never queued.
  bool accepts = true;
  std::vector<std::function<void()>> tasks;
  bool post(std::function<void()> task) override {
    if (!accepts) return false;
    tasks.push_back(std::move(task));
    return true;
  }
  void run_all() {
    // Moving the queue out first means tasks posted while these run wait for the next run_all
    // instead of joining this pass; the clear puts the moved-from vector in a known empty state.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& t : pending) t();
  }
};

// Records what a drag was begun with and keeps its completion, so a test ends the drag by calling
// `done` with the outcome.
class FakeDragSource : public DragSource {
 public:
  bool fails = false;
  std::vector<std::string> paths;
  std::string preview;
  std::function<void(bool)> done;
  Status begin(const std::vector<std::string>& p, const std::string& png, std::function<void(bool)> d) override {
    // A refused begin stores nothing, so an empty `paths` shows the drag never began.
    if (fails) return fail("no drag");
    paths = p;
    preview = png;
    done = std::move(d);
    return {};
  }
};


class DragOut : public ::testing::Test {
 protected:
  // Builds the context from the fixture's current members on each call, so replacing `sink`,
  // `source` or `window` (even with null) affects only later calls. The job submitter throws
  // resource_unavailable_try_again while pool_accepts is false, which is how tests make work fail
  // to start; otherwise it only queues the job.
  DragOutContext ctx() {
    return {active, loop, sink, window, source, images, [this](Job job) {
              if (!pool_accepts) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
              pool.push_back(std::move(job));
            }};
  }
  // The blocking pool's jobs (the previews), then the loop's tasks (the drags), as they would
  // come one after the other.
  void make_previews() {
    // Same move-then-clear as QueueLoop::run_all, so jobs queued while these run are left for a
    // later call.
    auto jobs = std::move(pool);
    pool.clear();
    for (auto& job : jobs) job();
  }
  void make_previews_then_run_loop() {
    make_previews();
    loop->run_all();
  }
  // Writes `bytes` (one byte by default) to a file in the test's folder, replacing any file of
  // that name, and returns its path.
  fs::path file(const std::string& name, std::string_view bytes = "x") {
    auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  testing::TempDir dir;
  // Points TMPDIR at the test's folder, so drag_out_folder creates its private folder there.
  testing::ScopedEnv tmp{"TMPDIR", dir.path().c_str()};
  // Raised by the drag calls; tests read it to see whether the drag's end or nobody lowered it.
  std::atomic<bool> active{false};
  std::shared_ptr<QueueLoop> loop = std::make_shared<QueueLoop>();
  std::shared_ptr<testing::RecordingEventSink> sink = std::make_shared<testing::RecordingEventSink>();
  std::shared_ptr<testing::FakeNotchWindow> window = std::make_shared<testing::FakeNotchWindow>();
  std::shared_ptr<FakeDragSource> source = std::make_shared<FakeDragSource>();
  std::shared_ptr<testing::InProcessImageWorker> images = std::make_shared<testing::InProcessImageWorker>();
  // Jobs handed to the pool by the context, run only by make_previews.
  std::vector<Job> pool;
  bool pool_accepts = true;
};

TEST_F(DragOut, OnlyAbsoluteExistingPathsAreDragged) {
  // An empty list, and a list holding only a relative path and a missing one, both return false
  // without raising the flag or posting anything.
  EXPECT_FALSE(drag_files_out({}, ctx()));
  EXPECT_FALSE(drag_files_out({"relative.txt", (dir.path() / "missing").string()}, ctx()));
  EXPECT_FALSE(active.load());
  EXPECT_TRUE(loop->tasks.empty());

  auto real = file("a.txt").string();
  // One usable path is enough: the missing one is dropped and only `real` reaches the source.
  EXPECT_TRUE(drag_files_out({(dir.path() / "missing").string(), real}, ctx()));
  EXPECT_TRUE(active.load());
  make_previews_then_run_loop();
  EXPECT_EQ(source->paths, (std::vector<std::string>{real}));
  // A text file gets the page icon as its preview rather than a decoded image.
  EXPECT_EQ(source->preview, page_icon_png());
  // Ending the drag through the stored callback lowers the flag and emits "true" as the
  // drag-out-done payload.
  source->done(true);
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done"), (std::vector<std::string>{"true"}));
}

// Decoding an image's preview may take a while: never on the loop. The drag begins on the loop
// once the preview is ready, with it under the pointer.
TEST_F(DragOut, ThePreviewIsMadeOffTheLoopThenTheDragBeginsOnIt) {
  DecodedImage image;
  image.width = 40;
  image.height = 20;
  image.layout = PixelLayout::Rgb;
  // 40 x 20 pixels at 3 bytes each gives 2400 bytes, all 90, encoded as a real PNG so the preview
  // is decoded from it.
  image.pixels.assign(40 * 20 * 3, 90);
  const auto png = file("photo.png", encode_image(image, "png").value()).string();
  ASSERT_TRUE(drag_files_out({png}, ctx()));
  // Right after the call only the pool has work; the loop stays empty until the preview is made.
  EXPECT_TRUE(loop->tasks.empty());
  ASSERT_EQ(pool.size(), 1u);

  make_previews();
  EXPECT_TRUE(source->paths.empty()) << "begun off the loop";
  ASSERT_EQ(loop->tasks.size(), 1u);
  loop->run_all();
  EXPECT_EQ(source->paths, (std::vector<std::string>{png}));
  // The preview must equal what preview_png_blocking makes for the same file, and the worker must
  // have logged one "preview" job with the path.
  EXPECT_EQ(source->preview, preview_png_blocking(png));
  EXPECT_EQ(images->jobs, (std::vector<std::vector<std::string>>{{"preview", png}})) << "made by the image worker";
  EXPECT_NE(source->preview, page_icon_png());
  // Without a call to done the flag stays up and no completion event is sent.
  EXPECT_TRUE(active.load());
  EXPECT_TRUE(sink->payloads("drag-out-done").empty());
}

// A button let go while the preview was made ends the drag cleanly, once, and it never begins:
// the hover watcher has lowered the flag (it saw the button up for its grace), or, sooner, the
// source finds the button up.
TEST_F(DragOut, ADragLetGoWhileItsPreviewWasMadeEndsWithoutBeginning) {
  const auto real = file("a.txt").string();
  // Runs the scenario twice with a fresh sink and source each time; ctx() picks them up since it
  // reads the members on every call.
  for (const bool watcher_saw_it : {true, false}) {
    SCOPED_TRACE(watcher_saw_it ? "the flag lowered" : "the source refusing");
    sink = std::make_shared<testing::RecordingEventSink>();
    source = std::make_shared<FakeDragSource>();
    source->fails = !watcher_saw_it;
    ASSERT_TRUE(drag_files_out({real}, ctx()));
    make_previews();
    // Lowering the flag between the preview and the loop task makes that task skip begin.
    if (watcher_saw_it) active.store(false);
    loop->run_all();
    EXPECT_TRUE(source->paths.empty());
    EXPECT_FALSE(active.load());
    // Either way exactly one "false" payload is recorded for the pass.
    EXPECT_EQ(sink->payloads("drag-out-done"), (std::vector<std::string>{"false"}));
  }
}

TEST_F(DragOut, FailuresClearTheFlagAndReportFalse) {
  auto real = file("a.txt").string();
  // A refused begin must still lower the flag and report false.
  source->fails = true;
  ASSERT_TRUE(drag_files_out({real}, ctx()));
  make_previews_then_run_loop();
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done"), (std::vector<std::string>{"false"}));

  // With a null window the drag still ends with the flag lowered and a second drag-out-done event.
  window = nullptr;
  ASSERT_TRUE(drag_files_out({real}, ctx()));
  make_previews_then_run_loop();
  EXPECT_FALSE(active.load());
  EXPECT_EQ(sink->payloads("drag-out-done").size(), 2u);
}

// Work that cannot start, or a loop that takes no more tasks (it is shutting down), leaves the
// flag for the hover watcher to lower.
TEST_F(DragOut, WorkThatCannotStartLeavesTheFlagForTheHoverWatcher) {
  // The submitter throws, so drag_files_out returns false yet the flag it raised stays up.
  pool_accepts = false;
  EXPECT_FALSE(drag_files_out({file("a.txt").string()}, ctx()));
  EXPECT_TRUE(active.load());

  active.store(false);
  pool_accepts = true;
  // Here the call succeeds because the preview job was queued, but the job's post is refused, so
  // the drag never begins and the flag again stays up.
  loop->accepts = false;
  EXPECT_TRUE(drag_files_out({file("a.txt").string()}, ctx()));
  make_previews();
  EXPECT_TRUE(active.load());
  EXPECT_TRUE(source->paths.empty());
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
  // A nullopt expectation means the name is refused outright; the input name is printed with any
  // failure.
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
  // Both functions must give the same result for each name.
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(sanitize_drag_name(name), want) << name;
    EXPECT_EQ(safe_download_name(name), want) << name;
  }
}

TEST_F(DragOut, BytesAreWrittenToThePrivateFolderThenDragged) {
  ASSERT_TRUE(drag_bytes_out("a<b>.png", encode_base64("first"), ctx()));
  auto folder = drag_out_folder().value();
  // The folder sits two levels below the temp folder, and masking with perms::all keeps only
  // permission bits, which must equal owner_all (0700) for its parent.
  EXPECT_EQ(folder.parent_path().parent_path(), dir.path());
  EXPECT_EQ((fs::status(folder.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
  auto written = folder / "a_b_.png";
  // A second drag under the same name replaces the file's contents instead of failing or picking a
  // new name.
  ASSERT_TRUE(drag_bytes_out("a<b>.png", encode_base64("second"), ctx()));  // same name: replaced
  std::ifstream in(written);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
  make_previews_then_run_loop();
  EXPECT_EQ(source->paths, (std::vector<std::string>{written.string()}));
}

TEST_F(DragOut, BadDataOrNameWritesNothing) {
  // Base64 without padding, a data: URL prefix and a name the sanitiser refuses are each rejected
  // without writing.
  EXPECT_FALSE(drag_bytes_out("a.txt", "Zg", ctx()));  // padding missing
  EXPECT_FALSE(drag_bytes_out("a.txt", "data:text/plain;base64,Zg==", ctx()));
  EXPECT_FALSE(drag_bytes_out("...", "Zg==", ctx()));
  EXPECT_FALSE(active.load());
  // The folder path is built from the uid here; it may not exist yet, else it must be empty.
  auto folder = dir.path() / ("quorvel-" + std::to_string(::getuid())) / "out";
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(DragOut, ALinkInTheFolderIsNotWrittenThrough) {
  auto folder = drag_out_folder().value();
  auto victim = file("victim.txt", "keep");
  // A symlink already at the target name makes the write fail, and the linked file keeps its
  // "keep" contents.
  fs::create_symlink(victim, folder / "x.txt");
  EXPECT_FALSE(drag_bytes_out("x.txt", encode_base64("evil"), ctx()));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

}  // namespace
}  // namespace quorvel
