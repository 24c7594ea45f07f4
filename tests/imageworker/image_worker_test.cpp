// The image worker as the program runs it: a process per job, given its pipes and nothing else,
// ended and reaped when its wall time passes, its caller stops wanting it or it writes too much,
// dead with its caller; how it ended becomes the sentence of the limit it met. The real worker's
// answers are the jobs' own, whichever way they travel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "convert/image_jobs.hpp"
#include "convert/preview.hpp"
#include "image_helpers.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWorker = QUORVEL_BINARY_DIR "/src/main/quorvel-image-worker";
const fs::path kFake = QUORVEL_FAKE_WORKER;

ImageWorkerLimits limits(std::chrono::milliseconds wall = 60s) { return {512ull << 20, 60s, wall, 1ull << 20}; }

// Gone and reaped: a zombie still answers.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Ended: gone, or a zombie left to whichever process reaps orphans.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

// The first process found whose parent is `parent`, or -1.
pid_t child_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) return std::stoi(name);
  }
  return -1;
}

ImageWorkerEnd run_fake(const std::string& how, std::string& output, const ImageWorkerLimits& l,
                        const std::function<bool()>& wanted = [] { return true; }) {
  return linux_impl::make_process_image_worker(kFake)->run({"estimate", how}, {}, l, output, [](std::string_view) {},
                                                           wanted);
}

TEST(ImageWorkerProcess, AWorkerPastItsWallTimeOrNoLongerWantedIsEndedAndReaped) {
  using Kind = ImageWorkerEnd::Kind;
  int asked = 0;
  const struct {
    const char* name;
    ImageWorkerLimits limits;
    std::function<bool()> wanted;
    Kind ended;
  } cases[] = {
      {"past its wall time", limits(300ms), [] { return true; }, Kind::OutOfTime},
      {"no longer wanted", limits(), [&asked] { return ++asked < 3; }, Kind::Unwanted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    const ImageWorkerEnd end = run_fake("hang", output, c.limits, c.wanted);
    EXPECT_EQ(end.kind, c.ended);
    const pid_t pid = std::stoi(output);
    EXPECT_TRUE(gone(pid)) << "the worker is still there";
  }
}

TEST(ImageWorkerProcess, TheWorkerHasItsPipesAndNothingElseOpen) {
  // A descriptor this process holds without close-on-exec, as libraries leave them.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  std::string output;
  const ImageWorkerEnd end = run_fake("fds", output, limits());
  ::close(leaked);
  EXPECT_EQ(end.kind, ImageWorkerEnd::Kind::Exited);
  EXPECT_EQ(output, "0 1 2 3");
}

TEST(ImageWorkerProcess, HowAWorkerEndsIsTheSentenceOfTheLimitItMet) {
  auto fake = linux_impl::make_process_image_worker(kFake);
  auto said = [](const Result<ImageSizeEstimate>& r) { return r ? std::string("(estimated)") : r.error(); };
  EXPECT_EQ(said(estimate_image(*fake, "crash")), "the image is too large: 300 x 200 pixels need more than the 512 MiB memory limit");
  EXPECT_EQ(said(estimate_image(*fake, "flood")), "the image worker's answer is longer than it may be");
  EXPECT_EQ(said(estimate_image(*fake, "status-7")), "the image worker ended unexpectedly (status 7)");
  EXPECT_EQ(said(estimate_image(*linux_impl::make_process_image_worker("/nowhere/quorvel-image-worker"), "a.png")),
            "the image worker could not be started: /nowhere/quorvel-image-worker: No such file or directory");

  // The system's own ends, with and without the image's size known.
  using Kind = ImageWorkerEnd::Kind;
  const ImageWorkerLimits commands = image_command_limits();
  const ImageSize photo{5184, 3888};
  const struct {
    ImageWorkerEnd end;
    std::optional<ImageSize> image;
    const char* sentence;
  } cases[] = {
      {{Kind::Signalled, SIGXCPU, 120s}, photo, "the image takes too long: 5184 x 3888 pixels need more than the 120 s processor time limit"},
      {{Kind::Signalled, SIGKILL, 121s}, photo, "the image takes too long: 5184 x 3888 pixels need more than the 120 s processor time limit"},
      {{Kind::Signalled, SIGKILL, 3s}, photo, "the image is too large: 5184 x 3888 pixels need more than the 512 MiB memory limit"},
      {{Kind::Signalled, SIGSEGV, 3s}, std::nullopt, "the image needs more than the 512 MiB memory limit"},
      {{Kind::Signalled, SIGABRT, 3s}, photo, "the image is too large: 5184 x 3888 pixels need more than the 512 MiB memory limit"},
      {{Kind::OutOfTime, 0, 3s}, photo, "the image takes too long: 5184 x 3888 pixels were not done within the 300 s time limit"},
      {{Kind::OutOfTime, 0, 3s}, std::nullopt, "the image takes too long: it was not done within the 300 s time limit"},
      {{Kind::Signalled, SIGTERM, 3s}, photo, "the image worker was stopped (SIGTERM)"},
  };
  for (const auto& c : cases) EXPECT_EQ(worker_failure_sentence(c.end, commands, c.image), c.sentence);
}

// The caller (a program that started a worker) is killed while the worker, stopped, cannot
// finish: the worker goes with it instead of staying behind.
TEST(ImageWorkerProcess, AWorkerDiesWithTheProgramThatStartedIt) {
  testing::TempDir dir;
  const fs::path image = dir.path() / "pattern.png";
  testing::write_bytes(image, encode_image(testing::make_image(4000, 3000, PixelLayout::Rgb), "png").value());
  const pid_t caller = ::fork();
  if (caller == 0) {
    std::string output;
    (void)linux_impl::make_process_image_worker(kWorker)->run({"convert", image.string(), "png"}, {},
                                                              image_command_limits(), output, [](std::string_view) {},
                                                              [] { return true; });
    _exit(0);
  }
  // The worker, once it has a file of the folder open, its image or its copy (its limits and its
  // tie to the caller are set by then).
  pid_t worker = -1;
  bool open = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s; !open && std::chrono::steady_clock::now() < deadline;) {
    if (worker < 0) worker = child_of(caller);
    std::error_code ec;
    if (worker > 0)
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(worker) + "/fd", ec))
        open = open || fs::read_symlink(fd.path(), ec).string().starts_with(dir.path().string());
    if (!open) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(open) << "the worker never had a file of its folder open";
  ::kill(worker, SIGSTOP);
  ::kill(caller, SIGKILL);
  ::waitpid(caller, nullptr, 0);
  bool died = false;
  for (int i = 0; i < 1000 && !died; ++i) {
    died = dead(worker);
    if (!died) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(died) << "the worker outlived its caller";
  if (!died) ::kill(worker, SIGKILL);
}

// The real worker answers each job as the job itself does, through its pipes: the four commands'
// answers, the page's WebP, the preview, and refusals word for word (a path with a line break in
// its sentence too).
TEST(ImageWorkerProcess, TheWorkersAnswersAreTheJobsOwn) {
  testing::TempDir dir;
  const fs::path image = dir.path() / "pic.png";
  const std::string png = encode_image(testing::make_image(120, 80, PixelLayout::Rgba), "png").value();
  testing::write_bytes(image, png);
  auto worker = linux_impl::make_process_image_worker(kWorker);

  const auto estimate = estimate_image(*worker, image);
  ASSERT_TRUE(estimate) << estimate.error();
  EXPECT_EQ(to_json(*estimate), to_json(estimate_image_blocking(image).value()));
  EXPECT_EQ(image_png(*worker, image, "\"", "\"").value(), image_png_blocking(image, "\"", "\"").value());
  EXPECT_EQ(page_webp(*worker, encode_base64(png)).value(), page_webp_blocking(encode_base64(png)).value());
  EXPECT_EQ(drag_preview(*worker, image.string(), [] { return true; }), preview_png_blocking(image.string()));
  EXPECT_EQ(convert_image(*worker, image, "Jpeg").value(), (dir.path() / "pic-qv.jpg").string());
  EXPECT_TRUE(fs::exists(dir.path() / "pic-qv.jpg"));

  const fs::path missing = dir.path() / "two\nlines.png";
  EXPECT_EQ(convert_image(*worker, missing, "png").error(), convert_image_blocking(missing, "png").error());
  EXPECT_EQ(convert_image(*worker, image, "gif").error(), "unknown format");
  EXPECT_EQ(page_webp(*worker, "not base64").error(), "The image data is not Base64.");
  EXPECT_EQ(drag_preview(*worker, missing.string(), [] { return true; }), page_icon_png());
}

}  // namespace
}  // namespace quorvel
