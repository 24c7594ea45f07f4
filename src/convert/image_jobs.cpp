#include "convert/image_jobs.hpp"

#include <array>
#include <charconv>
#include <csignal>
#include <cstring>

#include "convert/image.hpp"
#include "convert/image_worker_protocol.hpp"
#include "convert/preview.hpp"
#include "convert/unicode.hpp"

namespace quorvel {

namespace fs = std::filesystem;
using namespace image_worker;

namespace {

// The slowest job the count admits (a conversion to PNG of the largest grey image, 500 MP of
// noise) takes about 30 s of processor time here; a hostile file that the count could not bound
// ends at four times that. The wall bound leaves a job on a busy machine time to use all of it.
constexpr std::chrono::seconds kCommandCpu{120};
constexpr std::chrono::seconds kCommandWall{300};
// A preview decodes within a tenth of the memory and is waited for by a drag.
constexpr std::chrono::seconds kPreviewCpu{10};
constexpr std::chrono::seconds kPreviewWall{40};
// What a preview's worker holds besides what it decodes: its libraries' mappings, its stacks, the
// codecs' fixed state, and the thumbnail it makes and encodes.
constexpr std::uint64_t kWorkerOwnBytes = 32ull << 20;
// The longest answers of the jobs whose answer is not the image: four numbers, a path.
constexpr std::uint64_t kShortAnswerBytes = 64ull << 10;
// A thumbnail of 96 x 96 pixels, or the page icon, as PNG.
constexpr std::uint64_t kPreviewPngBytes = 1ull << 20;

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string memory_sentence(const ImageWorkerLimits& limits, const std::optional<ImageSize>& image) {
  return image ? too_large_sentence(image->width, image->height, limits.memory_bytes)
               : "the image needs more than the " + mib(limits.memory_bytes) + " memory limit";
}

// One job in the worker: what it reported and wrote, and how it ended.
struct JobRun {
  ImageWorkerEnd end;
  std::optional<ImageSize> image;  // from "image W H"
  bool done = false;
  bool memory = false;
  std::optional<std::string> refusal;
};

// Runs `job` and reads its report. `room` is told the room its result announces, before the
// result arrives.
JobRun run_job(ImageWorker& worker, const std::vector<std::string>& job, std::string_view input,
               const ImageWorkerLimits& limits, std::string& output,
               const std::function<void(std::uint64_t)>& room = {},
               const std::function<bool()>& still_wanted = {}) {
  JobRun run;
  std::string refusal;
  bool in_refusal = false;
  auto report = [&](std::string_view line) {
    if (in_refusal) {
      refusal += '\n';
      refusal += line;
      return;
    }
    if (line.starts_with("image ")) {
      const std::string_view sizes = line.substr(6);
      const auto space = sizes.find(' ');
      const auto width = decimal(sizes.substr(0, space)), height = decimal(sizes.substr(space + 1));
      if (space != std::string_view::npos && width && height && *width <= UINT32_MAX && *height <= UINT32_MAX)
        run.image = ImageSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
    } else if (line.starts_with("room ")) {
      if (const auto bytes = decimal(line.substr(5)); bytes && room) room(std::min(*bytes, limits.output_bytes));
    } else if (line == "done") {
      run.done = true;
    } else if (line == "memory") {
      run.memory = true;
    } else if (line.starts_with("refused ")) {
      in_refusal = true;
      refusal = line.substr(8);
    }
  };
  run.end = worker.run(job, input, limits, output, report, still_wanted ? still_wanted : [] { return true; });
  if (in_refusal) run.refusal = std::move(refusal);
  return run;
}

// The job's answer, or why there is none.
Status outcome(const JobRun& run, const ImageWorkerLimits& limits) {
  const bool exited = run.end.kind == ImageWorkerEnd::Kind::Exited;
  if (exited && run.end.code == kExitDone && run.done) return {};
  if (exited && run.end.code == kExitRefused && run.refusal) return fail(*run.refusal);
  // An allocation failed under the limit (the worker said so, or ended as it does then).
  if (exited && (run.end.code == kExitMemory || run.memory)) return fail(memory_sentence(limits, run.image));
  return fail(worker_failure_sentence(run.end, limits, run.image));
}

ImageWorkerLimits with_output(ImageWorkerLimits limits, std::uint64_t output_bytes) {
  limits.output_bytes = std::min(limits.output_bytes, output_bytes);
  return limits;
}

bool is_base64_text(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  static const auto table = [] {
    std::array<bool, 256> ok{};
    for (unsigned char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) ok[c] = true;
    return ok;
  }();
  std::size_t end = text.size();
  for (int i = 0; i < 2 && end > 0 && text[end - 1] == '='; ++i) --end;
  for (std::size_t i = 0; i < end; ++i)
    if (!table[static_cast<unsigned char>(text[i])]) return false;
  return true;
}

}  // namespace

ImageWorkerLimits image_command_limits() {
  return {kImageMemoryLimit, kCommandCpu, kCommandWall, kImageMemoryLimit};
}

ImageWorkerLimits drag_preview_limits() {
  return {kPreviewDecodeBytes + kWorkerOwnBytes, kPreviewCpu, kPreviewWall, kPreviewPngBytes};
}

std::string worker_failure_sentence(const ImageWorkerEnd& end, const ImageWorkerLimits& limits,
                                    const std::optional<ImageSize>& image) {
  const std::string pixels =
      image ? std::to_string(image->width) + " x " + std::to_string(image->height) + " pixels" : std::string();
  const std::string cpu = std::to_string(limits.cpu.count()) + " s processor time limit";
  using Kind = ImageWorkerEnd::Kind;
  switch (end.kind) {
    case Kind::NotStarted: return "the image worker could not be started: " + end.why;
    case Kind::Unwanted: return "the image work was stopped";
    case Kind::OutOfTime: {
      const std::string limit = std::to_string(limits.wall.count() / 1000) + " s time limit";
      return image ? "the image takes too long: " + pixels + " were not done within the " + limit
                   : "the image takes too long: it was not done within the " + limit;
    }
    case Kind::OutputTooLong: return "the image worker's answer is longer than it may be";
    case Kind::Exited:
      return "the image worker ended unexpectedly (status " + std::to_string(end.code) + ")";
    case Kind::Signalled: break;
  }
  // Past its processor time the system stops it with SIGXCPU, and with SIGKILL should it go on.
  if (end.code == SIGXCPU || (end.code == SIGKILL && end.cpu >= limits.cpu))
    return image ? "the image takes too long: " + pixels + " need more than the " + cpu
                 : "the image takes too long: it needs more than the " + cpu;
  // Under its memory limit an allocation that fails ends a worker by SIGSEGV (a stack that cannot
  // grow), SIGABRT or SIGBUS; the system's own shortage by SIGKILL.
  if (end.code == SIGSEGV || end.code == SIGABRT || end.code == SIGBUS || end.code == SIGKILL)
    return memory_sentence(limits, image);
  const char* name = sigabbrev_np(end.code);
  return "the image worker was stopped (" + (name ? "SIG" + std::string(name) : "signal " + std::to_string(end.code)) + ")";
}

Result<ImageSizeEstimate> estimate_image(ImageWorker& worker, const fs::path& path, const ImageWorkerLimits& limits) {
  std::string answer;
  const ImageWorkerLimits bounded = with_output(limits, kShortAnswerBytes);
  const JobRun run = run_job(worker, {std::string(kEstimate), path.string()}, {}, bounded, answer);
  if (auto ok = outcome(run, bounded); !ok) return fail(ok.error());
  ImageSizeEstimate e;
  std::uint64_t* fields[] = {&e.jpeg, &e.png, &e.webp, &e.pdf};
  std::string_view rest = answer;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto space = i < 3 ? rest.find(' ') : rest.size();
    const auto value = space == std::string_view::npos ? std::nullopt : decimal(rest.substr(0, space));
    if (!value) return fail("the image worker's answer is damaged");
    *fields[i] = *value;
    rest.remove_prefix(i < 3 ? space + 1 : space);
  }
  return e;
}

Result<std::string> image_png(ImageWorker& worker, const fs::path& path, std::string_view before,
                              std::string_view after, const ImageWorkerLimits& limits) {
  std::string text(before);
  const JobRun run = run_job(worker, {std::string(kPngText), path.string()}, {}, limits, text,
                             [&](std::uint64_t room) { text.reserve(before.size() + room + after.size()); });
  if (auto ok = outcome(run, limits); !ok) return fail(ok.error());
  if (!is_base64_text(std::string_view(text).substr(before.size()))) return fail("the image worker's answer is damaged");
  text += after;
  return text;
}

Result<std::string> convert_image(ImageWorker& worker, const fs::path& path, std::string_view format,
                                  const ImageWorkerLimits& limits) {
  std::string written;
  const ImageWorkerLimits bounded = with_output(limits, kShortAnswerBytes);
  const JobRun run = run_job(worker, {std::string(kConvert), path.string(), std::string(format)}, {}, bounded, written);
  if (auto ok = outcome(run, bounded); !ok) return fail(ok.error());
  return lossy_utf8(written);
}

Result<std::string> page_webp(ImageWorker& worker, std::string_view base64, const ImageWorkerLimits& limits) {
  std::string webp;
  const JobRun run = run_job(worker, {std::string(kPageWebp), std::to_string(base64.size())}, base64, limits, webp,
                             [&](std::uint64_t room) { webp.reserve(room); });
  if (auto ok = outcome(run, limits); !ok) return fail(ok.error());
  return webp;
}

std::string drag_preview(ImageWorker& worker, const std::string& path, const std::function<bool()>& still_wanted,
                         const ImageWorkerLimits& limits) {
  std::string png;
  const JobRun run = run_job(worker, {std::string(kPreview), path}, {}, limits, png, {}, still_wanted);
  if (!outcome(run, limits) || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return page_icon_png();
  return png;
}

}  // namespace quorvel
