#pragma once
// FIFOs where a file is expected, and a way to tell a call that waits on one from one that does not.
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace quorvel::testing {

// Makes a FIFO at `path`; false when it cannot.
bool make_fifo(const std::filesystem::path& path);

// Runs `work` on a thread of its own. When it has not ended within `bound` (far more than any
// call that does not wait needs), each of `fifos` is opened for writing again and again, so that
// an open waiting on one goes on, until `work` ends; the answer is then false. A test of "never
// waits on a FIFO" thus fails instead of hanging.
bool ends_without_waiting(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& work,
                          std::chrono::seconds bound = std::chrono::seconds(30));

}  // namespace quorvel::testing
