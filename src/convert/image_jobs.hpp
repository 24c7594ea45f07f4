#pragma once
// The image commands and the drag preview as the program runs them: each job in the image worker
// (a process of its own, image_worker_protocol.hpp) under limits the system enforces, never in the
// program itself. The count made from the header still refuses, in the worker and with its exact
// sentences, what it foresees; what it does not (a codec holding more than any header declares,
// or working for ever) ends at the worker's limits as a refusal that names the limit. Blocking:
// for the blocking pool. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "convert/convert.hpp"
#include "platform/image_worker.hpp"

namespace quorvel {

// The four commands' limits: the memory limit the count holds every job to (the worker's whole
// address space), processor time far above the slowest job the count admits, and a wall bound for
// a worker that waits or is starved.
ImageWorkerLimits image_command_limits();
// The drag preview's: its decoding budget and the worker around it.
ImageWorkerLimits drag_preview_limits();

Result<ImageSizeEstimate> estimate_image(ImageWorker& worker, const std::filesystem::path& path,
                                         const ImageWorkerLimits& limits = image_command_limits());
// The PNG as Base64 text between `before` and `after`, in one string whose room is set aside
// before the text arrives: it is never moved or copied.
Result<std::string> image_png(ImageWorker& worker, const std::filesystem::path& path, std::string_view before,
                              std::string_view after, const ImageWorkerLimits& limits = image_command_limits());
Result<std::string> convert_image(ImageWorker& worker, const std::filesystem::path& path, std::string_view format,
                                  const ImageWorkerLimits& limits = image_command_limits());
Result<std::string> page_webp(ImageWorker& worker, std::string_view base64,
                              const ImageWorkerLimits& limits = image_command_limits());
// The drag-out preview's PNG; the page icon when the worker cannot make it. `still_wanted` false
// (the drag let go) ends the worker.
std::string drag_preview(ImageWorker& worker, const std::string& path, const std::function<bool()>& still_wanted,
                         const ImageWorkerLimits& limits = drag_preview_limits());

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why a worker's job ended without its answer, when neither the job's own refusal nor its result
// came: the limit it reached, naming the image when its header was read.
std::string worker_failure_sentence(const ImageWorkerEnd& end, const ImageWorkerLimits& limits,
                                    const std::optional<ImageSize>& image);

}  // namespace quorvel
