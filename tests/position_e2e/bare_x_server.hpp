#pragma once
// A test's own X server with no window manager, and a connection to it: the test alone sets its
// windows and properties.
#include <gtest/gtest.h>

#include <memory>

#include "xvfb.hpp"

#include <X11/Xlib.h>

namespace quorvel::testing {

class BareXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto started = Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    x_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(x_, nullptr);
    root_ = DefaultRootWindow(x_);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
  }

  std::unique_ptr<Xvfb> server_;
  Display* x_ = nullptr;
  Window root_ = 0;
};

}  // namespace quorvel::testing
