#pragma once
// How the program and its image worker talk. The worker runs one job and ends:
//
//   quorvel-image-worker --memory BYTES --cpu SECONDS --parent PID JOB [ARGUMENT...]
//
// It writes the job's result to its standard output and a report to descriptor 3, a line at a time:
//
//   image W H      the header passed every check of the job: decoding begins
//   room N         the result takes at most N bytes
//   peak R A       once the job has ended: the most memory it held (resident bytes) and the largest
//                  address space it took, for measurements (a process started from a large one
//                  reports that one's size as its own peak resident size)
//   done           the result is whole
//   refused TEXT   the job's refusal sentence (which may hold line breaks: nothing follows it)
//   memory         an allocation failed: the job needed more than the memory limit
//
// and exits with kExitDone, kExitRefused or kExitMemory accordingly.
#include <string_view>

namespace quorvel::image_worker {

// PATH: the four encoded lengths, "JPEG PNG WEBP PDF" in decimal.
inline constexpr std::string_view kEstimate = "estimate";
// PATH: the PNG encoding as standard Base64 text.
inline constexpr std::string_view kPngText = "png-text";
// PATH FORMAT: writes the converted copy; the result is its path.
inline constexpr std::string_view kConvert = "convert";
// LENGTH: the image's Base64 text (LENGTH bytes) on standard input; the result is its lossy WebP.
inline constexpr std::string_view kPageWebp = "page-webp";
// PATH: the drag-out preview as PNG (the page icon when the image cannot be shown).
inline constexpr std::string_view kPreview = "preview";

inline constexpr int kReportFd = 3;

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMemory = 3;

}  // namespace quorvel::image_worker
