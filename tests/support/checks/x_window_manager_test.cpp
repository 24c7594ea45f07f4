// The desktop tests' window manager counts as started only once it takes in windows: openbox
// publishes its client list while it is still starting, and a window mapped then can stay
// unmapped for good, which failed whichever test had mapped it.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/temp_dir.hpp"

// Last: it brings Xlib, whose macros (None, Status) clash with other headers.
#include "support/private_x.hpp"

namespace quorvel::testing {
namespace {

TEST(XWindowManager, AWindowMappedAsSoonAsItCountsAsStartedIsTakenIn) {
  // About a third of openbox starts lose a window mapped as soon as the client list is published.
  for (int start = 0; start < 8; ++start) {
    SCOPED_TRACE(start);
    PrivateX x;
    ASSERT_TRUE(x.started()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", x.display().c_str());
    ASSERT_TRUE(x.start_window_manager()) << "openbox did not start";

    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(d, window);
    XFlush(d);
    std::vector<Window> clients;
    EXPECT_TRUE(wait_until([&] { return x_client_list(d, clients) && clients == std::vector<Window>{window}; },
                           std::chrono::seconds(60), std::chrono::milliseconds(20)))
        << clients.size() << " clients listed";
    XCloseDisplay(d);
  }
}

}  // namespace
}  // namespace quorvel::testing
