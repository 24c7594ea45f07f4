// The shelf's GTK parts under a private X server, against another X client (a small PyGObject
// program): the real clipboard, and files dragged onto the notch window over XDND.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "fakes/recording_event_sink.hpp"
#include "harness.hpp"
#include "shell/clipboard_gtk.hpp"
#include "shell/drag_out_gtk.hpp"
#include "shell/file_drop_gtk.hpp"
#include "shell/gtk_handles.hpp"
#include "shelf/drop.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "xvfb.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Python peer for the X tests. "own" sets the clipboard and keeps running to serve it; "read"
// prints the clipboard text. "source" and "target" open popup windows at the given x, y that offer
// or accept file URIs. Every mode that waits prints "ready" first.
constexpr const char* kPeer = R"PY(
import sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk, GLib
mode = sys.argv[1]
if mode == 'own':
    cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    cb.set_text(sys.argv[2], -1)
    print('ready', flush=True)
    Gtk.main()
elif mode == 'read':
    cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    print('text:' + (cb.wait_for_text() or ''), flush=True)
elif mode == 'source':
    uris = [GLib.filename_to_uri(p, None) for p in sys.argv[4:]]
    w = Gtk.Window(type=Gtk.WindowType.POPUP)
    w.move(int(sys.argv[2]), int(sys.argv[3]))
    w.set_default_size(100, 100)
    box = Gtk.EventBox()
    w.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect('drag-data-get', lambda wd, ctx, sel, info, t: sel.set_uris(uris))
    w.connect('map-event', lambda *a: print('ready', flush=True))
    w.show_all()
    Gtk.main()
elif mode == 'target':
    w = Gtk.Window(type=Gtk.WindowType.POPUP)
    w.move(int(sys.argv[2]), int(sys.argv[3]))
    w.set_default_size(150, 150)
    w.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    w.drag_dest_add_uri_targets()
    w.connect('drag-data-received', lambda wd, ctx, x, y, sel, info, t: print('uris:' + ' '.join(sel.get_uris()), flush=True))
    w.connect('map-event', lambda *a: print('ready', flush=True))
    w.show_all()
    Gtk.main()
)PY";

// A python3 program whose standard output is read line by line, without blocking our main loop.
class Peer {
 public:
  // Standard output is made non-blocking, so read returns at once when no byte is waiting instead
  // of stalling the GTK loop.
  Peer(const fs::path& script, std::vector<std::string> args) : process_(argv(script, std::move(args))) {
    fd_ = process_.output_fd();
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  // Turns our main loop (the peer may be waiting on us) until a whole line arrives.
  std::optional<std::string> line() {
    std::optional<std::string> got;
    // A partial line stays in buffer_ across calls. If pump_until gives up before a newline, got
    // stays empty and nullopt is returned.
    testing::pump_until([&] {
      char c;
      // Reads one byte at a time and stops at the first newline, so later lines stay in the pipe
      // for the next call.
      while (read(fd_, &c, 1) == 1) {
        if (c == '\n') {
          got = buffer_;
          buffer_.clear();
          return true;
        }
        buffer_.push_back(c);
      }
      return false;
    });
    return got;
  }

 private:
  static std::vector<std::string> argv(const fs::path& script, std::vector<std::string> args) {
    std::vector<std::string> all = {"/usr/bin/python3", script.string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  testing::ChildProcess process_;
  int fd_ = -1;
  std::string buffer_;
};

class GtkShelf : public ::testing::Test {
 protected:
  // One Xvfb, temp dir and Shell shared by the whole suite. If Xvfb or python3 is missing, it
  // returns with shell null and every SetUp skips. DISPLAY is set and WAYLAND_DISPLAY unset so GTK
  // talks to this X server.
  static void SetUpTestSuite() {
    if (!testing::Xvfb::installed() || access("/usr/bin/python3", X_OK) != 0) return;
    auto started = testing::Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    data = std::make_unique<testing::TempDir>();
    auto created = Shell::create({.assets = &shell_test_site(), .web_data_dir = data->path() / "webview"});
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    std::ofstream(data->path() / "peer.py") << kPeer;
  }
  // The shell goes first, since its web data lives in data and it is a client of server.
  static void TearDownTestSuite() {
    shell.reset();
    data.reset();
    server.reset();
  }
  void SetUp() override {
    if (!shell) GTEST_SKIP() << "no Xvfb or python3";
  }
  static fs::path peer_script() { return data->path() / "peer.py"; }

  static inline std::unique_ptr<testing::Xvfb> server;
  static inline std::unique_ptr<testing::TempDir> data;
  static inline std::unique_ptr<Shell> shell;
};

// The owner stays alive inside the block while its text is read; leading and trailing spaces and
// the UTF-8 é must come through unchanged.
TEST_F(GtkShelf, ClipboardTextGoesBothWays) {
  GtkClipboardPort clipboard;
  {
    Peer owner(peer_script(), {"own", "  copied el\xC3\xA9sewhere "});
    ASSERT_EQ(owner.line(), "ready");
    EXPECT_EQ(clipboard.read_text(), "  copied el\xC3\xA9sewhere ");
  }
  ASSERT_TRUE(clipboard.write_text("from the notch; {}"));
  Peer reader(peer_script(), {"read"});
  EXPECT_EQ(reader.line(), "text:from the notch; {}");
}

TEST_F(GtkShelf, FilesDroppedOnTheNotchWindowAreReported) {
  auto window = shell->notch_window();
  ASSERT_TRUE(window);
  // The 600×400 frame at the origin leaves the source popup at 700,100 outside the notch window.
  ASSERT_TRUE(window->set_frame(PixelRect{0, 0, 600, 400}));
  window->page_reported();  // the fixture page draws no notch: nothing to wait for before the map
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_click_through(false));

  // The handler stays installed on the shared webview after this test: it owns what it uses.
  struct Observed {
    // Held through a shared_ptr so the handler, which outlives the test, keeps these alive.
    std::atomic<bool> hovered{false}, files{false}, out{false};
    testing::RecordingEventSink sink;
  };
  auto observed = std::make_shared<Observed>();
  install_file_drop(GTK_WIDGET(shell_web_view(*shell)), [observed, window](const DragDropEvent& event) {
    on_notch_drag_drop(event, {observed->hovered, observed->files, observed->out}, observed->sink, window.get());
  });
  auto& sink = observed->sink;
  auto& files = observed->files;
  auto& hovered = observed->hovered;

  const fs::path a = data->path() / "report one.pdf", b = data->path() / "photo.png";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  Peer source(peer_script(), {"source", "700", "100", a.string(), b.string()});
  ASSERT_EQ(source.line(), "ready");
  // Gives the freshly mapped popup time to settle before the pointer is driven.
  testing::pump_for(std::chrono::milliseconds(200));

  // Presses inside the source popup (700–800, 100–200), nudges to start the drag, then moves onto
  // the notch window and releases. The sleeps let XDND messages pass between clients.
  const pid_t drag = testing::spawn_process({"xdotool", "mousemove", "750", "150", "mousedown", "1", "sleep", "0.3",
                                              "mousemove", "740", "160", "sleep", "0.3", "mousemove", "500", "200",
                                              "sleep", "0.3", "mousemove", "300", "200", "sleep", "0.5", "mouseup", "1"});
  ASSERT_GT(drag, 0);
  // The main loop is pumped while xdotool runs, so this side can answer the drag; the child is
  // reaped afterwards.
  bool dropped = testing::pump_until([&] { return !sink.payloads("files-dropped").empty(); });
  waitpid(drag, nullptr, 0);
  ASSERT_TRUE(dropped) << "no drop arrived";
  EXPECT_EQ(sink.payloads("files-dropped").at(0), dump_compact(Json::array({a.string(), b.string()})));
  EXPECT_EQ(sink.payloads("notch-hover").at(0), "true");
  // Hovering files switched on at entry and off by the drop, while notch hover stays on.
  EXPECT_EQ(sink.payloads("files-hover").front(), "true");
  EXPECT_EQ(sink.payloads("files-hover").back(), "false");
  EXPECT_FALSE(files.load());
  EXPECT_TRUE(hovered.load());
}

// Pumps the main loop while waiting for xdotool, since its actions may need this process to
// answer; returns quietly if the spawn fails.
void run_xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = testing::spawn_process(std::move(args));
  if (pid < 0) return;
  testing::pump_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
}

TEST_F(GtkShelf, DragOutOffersTheFilesToAnotherApplication) {
  auto window = shell->notch_window();
  ASSERT_TRUE(window->set_frame(PixelRect{0, 0, 600, 400}));
  window->page_reported();  // the fixture page draws no notch: nothing to wait for before the map
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->set_click_through(false));
  // The target popup covers 700–850 by 100–250, so the release at 760,170 lands on it.
  Peer target(peer_script(), {"target", "700", "100"});
  ASSERT_EQ(target.line(), "ready");
  const fs::path file = data->path() / "out file.txt";
  std::ofstream(file) << "x";

  GtkDragSource source(GTK_WIDGET(shell_web_view(*shell)));
  std::optional<bool> dropped;
  // The button is held down inside the notch window first, so a pressed button is there when begin
  // starts the drag.
  run_xdotool({"mousemove", "300", "200", "mousedown", "1"});
  testing::pump_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(source.begin({file.string()}, "", [&](bool d) { dropped = d; }));
  run_xdotool({"mousemove", "320", "210", "sleep", "0.2", "mousemove", "700", "150", "sleep", "0.2", "mousemove",
               "760", "170", "sleep", "0.3", "mouseup", "1"});
  ASSERT_TRUE(testing::pump_until([&] { return dropped.has_value(); })) << "the drag never ended";
  EXPECT_TRUE(*dropped);
  // The expected URI comes from GLib as the peer's get_uris gives it, so the space in the name is
  // escaped the same way.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  EXPECT_EQ(target.line(), std::string("uris:") + uri);
  g_free(uri);

  // Let go where nothing takes files: the drag ends without a drop.
  dropped.reset();
  run_xdotool({"mousemove", "300", "200", "mousedown", "1"});
  testing::pump_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(source.begin({file.string()}, "", [&](bool d) { dropped = d; }));
  // 1000,600 is outside both windows, so nothing accepts the files.
  run_xdotool({"mousemove", "320", "210", "sleep", "0.2", "mousemove", "1000", "600", "sleep", "0.3", "mouseup", "1"});
  ASSERT_TRUE(testing::pump_until([&] { return dropped.has_value(); }));
  EXPECT_FALSE(*dropped);

  // Escape over the target cancels.
  dropped.reset();
  run_xdotool({"mousemove", "300", "200", "mousedown", "1"});
  testing::pump_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(source.begin({file.string()}, "", [&](bool d) { dropped = d; }));
  run_xdotool({"mousemove", "320", "210", "sleep", "0.2", "mousemove", "760", "170", "sleep", "0.3", "key", "Escape"});
  ASSERT_TRUE(testing::pump_until([&] { return dropped.has_value(); }));
  EXPECT_FALSE(*dropped);
  // Escape ended the drag with the button still down; release it for later tests.
  run_xdotool({"mouseup", "1"});
}

}  // namespace
}  // namespace quorvel
