#pragma once
// The image worker's side of a job (image_worker_protocol.hpp): runs it in this process and writes
// its result and report.
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// Runs the job `job` names (its name, then its arguments): reads its input from `input_fd`, writes
// its result to `output_fd` and its report to `report_fd`. `allocation_failed` tells whether an
// allocation has failed meanwhile, which turns the job's refusal into the memory limit's. Returns
// the exit status the worker ends with.
int run_image_worker_job(const std::vector<std::string>& job, int input_fd, int output_fd, int report_fd,
                         const std::function<bool()>& allocation_failed);

}  // namespace quorvel
