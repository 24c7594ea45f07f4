#pragma once
// Drives a real Shell from a test: loads its pages, runs script in them and waits for results
// by turning the main loop.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/result.hpp"
#include "process_memory.hpp"
#include "shell/assets.hpp"
#include "shell/shell.hpp"

namespace quorvel {
// The fixture site under tests/fixtures/shell/site, embedded like the interface is.
const AssetTable& shell_test_site();
}  // namespace quorvel

namespace quorvel::testing {

// Turns the main loop until `done` or the timeout; returns whether `done` held at the last look. The
// default timeout only ends a wait whose condition never comes (a page load on a loaded machine can
// take many seconds).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Turns the main loop for `span` (for checks that something does NOT happen).
void pump_for(std::chrono::milliseconds span);

// Loads quorvel://app + path and waits until it has finished loading.
Status load_page(Shell& shell, const std::string& path = "/");

// Runs `body` as the body of an async function in the page's top frame and returns
// JSON.stringify of its result, or the script's error message.
Result<std::string> run_js(Shell& shell, const std::string& body);

// Runs a full JavaScript garbage collection in the page and waits for it. Needs the page collector
// among the view's web extensions (QUORVEL_TEST_PAGE_EXTENSION_DIR); fails without it, or when the
// program's own page library did not load beside it.
Status collect_page_garbage(Shell& shell);

// The private memory of the web processes this process started (see process_memory.hpp).
PrivateMemory web_process_memory();

// The processes this process started whose name begins with `name` (all of them when empty): the
// web processes of the views it made, for memory checks.
std::vector<pid_t> started_processes(const std::string& name = "");

}  // namespace quorvel::testing
