// The shelf, notices, clipboard and image commands as the page calls them: through the
// dispatcher and the command table, with their argument decoding and reply forms.
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/shelf.hpp"
#include "app/dispatcher.hpp"
#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "fakes/fake_notch_window.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "platform/file_picker.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

// Fixture giving each test a fresh Shared state and Ports, with a recording event sink and the
// built image worker process. Members are built in declaration order, not initializer-list order.
// So dir exists before tmp reads its path, and channel_ is made before shared_ takes
// channel_.first.
class ShelfCommands : public ::testing::Test {
 protected:
  ShelfCommands() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {
    ports_.events = std::make_shared<testing::RecordingEventSink>();
    // The worker binary path is fixed at build time from QUORVEL_BINARY_DIR; a test that sets
    // image_worker to null checks the refusal path instead.
    ports_.image_worker = linux_impl::make_process_image_worker(QUORVEL_BINARY_DIR "/src/main/quorvel-image-worker");
  }
  // Runs one command through testing::dispatch and expects exactly one answer, so a command that
  // answers twice or never fails here, named by the command.
  testing::Answer call(const std::string& name, std::string_view args) {
    std::size_t answers = 0;
    auto answer = testing::dispatch(shared_, ports_, name, args, &answers);
    EXPECT_EQ(answers, 1u) << name;
    return answer;
  }
  // Paths go in as JSON strings, so a space or quote in the temp path is escaped instead of
  // breaking the argument object.
  std::string path_arg(const std::filesystem::path& p) const { return json_string(p.string()); }

  testing::TempDir dir;
  testing::ScopedEnv tmp{"TMPDIR", dir.path().c_str()};
  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  Ports ports_;
};

TEST_F(ShelfCommands, ImageCommandsAnswerOffTheMainThread) {
  DecodedImage img;
  img.width = 3;
  img.height = 2;
  img.layout = PixelLayout::Rgb;
  // 3 × 2 pixels × 3 RGB bytes = 18 bytes, all set to 90.
  img.pixels.assign(18, 90);
  const auto src = dir.path() / "pic.png";
  std::ofstream(src, std::ios::binary) << encode_image(img, "png").value();

  // The reply body begins with a quote, so image_png answers a JSON string rather than raw bytes.
  auto png = call("image_png", "{\"path\":" + path_arg(src) + "}");
  ASSERT_TRUE(png.resolved) << png.sentence;
  EXPECT_EQ(png.reply.body.front(), '"');
  // The answer was produced on a thread other than the test's, which is what the test name
  // asserts.
  EXPECT_NE(png.thread, std::this_thread::get_id());

  auto estimate = call("estimate_image", "{\"path\":" + path_arg(src) + "}");
  ASSERT_TRUE(estimate.resolved) << estimate.sentence;
  EXPECT_EQ(estimate.reply.body.rfind("{\"jpeg\":", 0), 0u);

  auto converted = call("convert_image", "{\"path\":" + path_arg(src) + ",\"format\":\"WEBP\"}");
  ASSERT_TRUE(converted.resolved) << converted.sentence;
  // The result is written next to the source as name-qv plus a lower-case extension: pic.png with
  // "WEBP" gives pic-qv.webp, so the format is matched without regard to case.
  EXPECT_EQ(converted.reply.body, json_string((dir.path() / "pic-qv.webp").string()));

  // The path does not exist, yet the sentence is about the format: "jpg" is rejected before any
  // file is touched.
  auto unknown = call("convert_image", "{\"path\":\"/nowhere.png\",\"format\":\"jpg\"}");
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(unknown.sentence, "unknown format");
  auto missing_arg = call("convert_image", "{\"path\":\"/nowhere.png\"}");
  EXPECT_FALSE(missing_arg.resolved);
  EXPECT_NE(missing_arg.sentence.find("format"), std::string::npos);

  // Without its worker the program decodes nothing itself.
  ports_.image_worker = nullptr;
  // Both commands need the worker; with the port null each gives the same refusal sentence.
  for (const char* name : {"image_png", "estimate_image"}) {
    auto refused = call(name, "{\"path\":" + path_arg(src) + "}");
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.sentence, "the image worker is not available") << name;
  }
}

// The page's canvas hands its PNG over when it cannot encode WebP itself; the answer is WebP as a
// canvas makes it for quality 0.9: lossy colour (a "VP8 " chunk, not lossless "VP8L") with the
// transparency kept in an alpha chunk, at the image's own size.
TEST_F(ShelfCommands, EncodeWebpGivesLossyWebpOfTheCanvasPng) {
  DecodedImage img;
  img.width = 64;
  img.height = 48;
  img.layout = PixelLayout::Rgba;
  // 64 × 48 pixels × 4 RGBA bytes = 12288 bytes, counted in size_t.
  img.pixels.resize(std::size_t(64) * 48 * 4);
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      // Row-major offset (y × 64 + x) × 4; for example (40, 20) gives (1280 + 40) × 4 = 5280.
      std::uint8_t* p = img.pixels.data() + (std::size_t(y) * 64 + x) * 4;
      // At x = 40, y = 20 the channels are 160, 100, 160, the values checked after the lossy round
      // trip.
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = 160;
      p[3] = x < 16 ? 0 : 255;  // a transparent band on the left
    }
  const std::string png = encode_image(img, "png").value();

  // The PNG travels as Base64 inside the JSON "data" field.
  auto webp = call("encode_webp", R"({"data":")" + encode_base64(png) + R"("})");
  ASSERT_TRUE(webp.resolved) << webp.sentence;
  EXPECT_NE(webp.thread, std::this_thread::get_id());
  // Bytes replies carry the raw file, so the RIFF header can be checked directly in the body.
  ASSERT_EQ(webp.reply.kind, Reply::Kind::Bytes);
  const std::string& bytes = webp.reply.body;
  ASSERT_GE(bytes.size(), 12u);
  // A RIFF file has its 4-byte size at offsets 4 to 7, hence the gap between these two checks.
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  EXPECT_NE(bytes.find("VP8 "), std::string::npos);
  EXPECT_NE(bytes.find("ALPH"), std::string::npos);
  EXPECT_EQ(bytes.find("VP8L"), std::string::npos);

  // ImageFormat::Unknown makes the decoder find the format from the bytes themselves.
  auto decoded = decode_image_bytes(bytes, ImageFormat::Unknown);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 48u);
  ASSERT_EQ(decoded->layout, PixelLayout::Rgba);
  auto at = [&](std::uint32_t x, std::uint32_t y) { return decoded->pixels.data() + (std::size_t(y) * 64 + x) * 4; };
  // Column 3 lies in the transparent band and column 40 outside it, so alpha must survive as
  // exactly 0 and 255.
  EXPECT_EQ(at(3, 20)[3], 0);
  EXPECT_EQ(at(40, 20)[3], 255);
  // Lossy, but at quality 90 close to the source.
  EXPECT_NEAR(at(40, 20)[0], 160, 12);
  EXPECT_NEAR(at(40, 20)[1], 100, 12);
  EXPECT_NEAR(at(40, 20)[2], 160, 12);
}

TEST_F(ShelfCommands, EncodeWebpRefusesWhatIsNoImageItCanEncode) {
  // A PNG header for an image wider than WebP allows, refused before any pixel is decoded.
  DecodedImage wide;
  // 16384 is one pixel over the limit in the expected sentence; grey uses one byte per pixel, so
  // 16384 bytes.
  wide.width = 16384;
  wide.height = 1;
  wide.layout = PixelLayout::Grey;
  wide.pixels.assign(16384, 0);
  struct Case {
    std::string args;
    // An empty sentence only requires some non-empty error text, since the decoder's wording is
    // not fixed here.
    std::string sentence;  // empty: the decoder's own words
  } cases[] = {
      {R"({"data":"not base64!"})", "The image data is not Base64."},
      {R"({"data":")" + encode_base64("plain text, no image") + R"("})", ""},
      {R"({"data":")" + encode_base64(encode_image(wide, "png").value()) + R"("})",
       "WebP encoder: image dimensions exceed the 16383 pixel limit"},
      {R"({"data":""})", ""},
      {R"({})", "invalid args `data` for command `encode_webp`: command encode_webp missing required key data"},
  };
  // Every case must be rejected with a sentence; messages show at most 60 characters of the long
  // Base64 args.
  for (const Case& c : cases) {
    auto answer = call("encode_webp", c.args);
    EXPECT_FALSE(answer.resolved) << c.args.substr(0, 60);
    EXPECT_FALSE(answer.sentence.empty()) << c.args.substr(0, 60);
    if (!c.sentence.empty()) {
      EXPECT_EQ(answer.sentence, c.sentence) << c.args.substr(0, 60);
    }
  }
}

// Even with no file picker port the command resolves, with an empty JSON list.
TEST_F(ShelfCommands, PickFilesNeverRejects) {
  auto none = call("pick_files", "{}");
  ASSERT_TRUE(none.resolved);
  EXPECT_EQ(none.reply.body, "[]");
}

// Both download commands reject these URLs with one shared user-facing sentence rather than a
// technical error.
TEST_F(ShelfCommands, ModelDownloadsRefuseOffHubAddressesWithTheSentence) {
  for (const auto& [name, args] : {std::pair<std::string, std::string>{"model_fetch", R"({"url":"http://huggingface.co/x"})"},
                                   {"model_probe", R"({"url":"https://huggingface.co/x","range":"0-1"})"}}) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_EQ(answer.sentence, "Couldn't reach the background model.") << name;
  }
}

// drag_out_state only sets or clears shared_.drag_out_active and answers null. The drag commands
// answer false without a shell, and a non-list paths argument is rejected outright.
TEST_F(ShelfCommands, DragOutStateAndDragsWithoutAShell) {
  EXPECT_EQ(call("drag_out_state", R"({"active":true})").reply.body, "null");
  EXPECT_TRUE(shared_.drag_out_active.load());
  EXPECT_EQ(call("drag_out_state", R"({"active":false})").reply.body, "null");
  EXPECT_EQ(call("drag_files_out", R"({"paths":[]})").reply.body, "false");
  EXPECT_FALSE(shared_.drag_out_active.load());
  EXPECT_FALSE(call("drag_files_out", R"({"paths":"not a list"})").resolved);
  EXPECT_EQ(call("drag_bytes_out", R"({"name":"a.txt","data":"Zg"})").reply.body, "false");
}

// Files over the notch give the whole window the pointer; once they have left or been dropped, the
// window takes the pointer over the notch alone again at once (the pointer may stay away from it,
// and the page may report no new size).
TEST_F(ShelfCommands, FilesLeavingOrDroppedGiveTheWindowBackTheNotchAlone) {
  // Keeps the handler that register_notch_drag_drop installs, so the test can fire drag events by
  // hand.
  struct Target final : FileDropTarget {
    void set_handler(std::function<void(const DragDropEvent&)> h) override { handler = std::move(h); }
    std::function<void(const DragDropEvent&)> handler;
  };
  // Runs every posted task at once, so window changes are visible as soon as the handler returns.
  struct InPlace final : EventLoop {
    bool post(std::function<void()> task) override {
      task();
      return true;
    }
  };
  auto target = std::make_shared<Target>();
  auto window = std::make_shared<testing::FakeNotchWindow>();
  ports_.file_drop = target;
  ports_.loop = std::make_shared<InPlace>();
  shared_.placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});
  register_notch_drag_drop(ports_, shared_, window);
  ASSERT_TRUE(target->handler);
  // The input region expected over the notch alone for the placement set above.
  const PixelRect notch{306, 0, 249, 41};

  // Leave and Drop must each restore the notch region. The second round also shows that Enter
  // widens the window again after a prior end.
  for (const DragDropKind end : {DragDropKind::Leave, DragDropKind::Drop}) {
    target->handler({DragDropKind::Enter, {}});
    // nullopt input means the whole window takes the pointer.
    EXPECT_EQ(window->input, std::nullopt) << "files over the notch: the whole window";
    target->handler({DragDropKind::Over, {}});
    EXPECT_EQ(window->input, std::nullopt);
    target->handler({end, {}});
    EXPECT_EQ(window->input, notch);
  }
}

// With LOCALAPPDATA unset for the test, notices come back empty. Dismissing without ids is
// rejected, and clipboard_write answers false while clipboard_history still resolves.
TEST_F(ShelfCommands, NoticesAndClipboardWithoutTheirPorts) {
  testing::ScopedEnv no_windows("LOCALAPPDATA", nullptr);
  EXPECT_EQ(call("system_notices", "{}").reply.body, "[]");
  EXPECT_EQ(call("dismiss_system_notices", R"({"ids":["win-1"]})").reply.body, "null");
  EXPECT_FALSE(call("dismiss_system_notices", "{}").resolved);
  EXPECT_EQ(call("clear_system_notices", "{}").reply.body, "null");
  EXPECT_EQ(call("clipboard_write", R"({"text":"x"})").reply.body, "false");
  EXPECT_TRUE(call("clipboard_history", "{}").resolved);
}

}  // namespace
}  // namespace quorvel
