#pragma once
// One X server for a whole test program, since GTK opens its display once per process. Add it with
// ::testing::AddGlobalTestEnvironment; tests skip themselves when `server` is null.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "xvfb.hpp"

namespace quorvel::testing {

class XvfbEnvironment : public ::testing::Environment {
 public:
  // With `require_window_manager`, openbox failing to start fails the program's set-up; without,
  // it is only recorded in has_window_manager.
  explicit XvfbEnvironment(bool require_window_manager) : require_window_manager_(require_window_manager) {}

  // Starts Xvfb with openbox when Xvfb is installed, names it in DISPLAY and clears WAYLAND_DISPLAY.
  void SetUp() override {
    if (!Xvfb::installed()) return;
    auto started = Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    auto wm = server->start_window_manager();
    if (require_window_manager_) {
      ASSERT_TRUE(wm) << wm.error();
    }
    has_window_manager = static_cast<bool>(wm);
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { server.reset(); }

  static inline std::unique_ptr<Xvfb> server;
  static inline bool has_window_manager = false;

 private:
  bool require_window_manager_;
};

}  // namespace quorvel::testing
