/*
 * Table test of on_notch_drag_drop. Each case seeds three atomic flags (notch hovered, files
 * hovering, drag-out active), feeds one drag event with a recording sink and a fake window, and
 * compares the events emitted, the flags afterwards, and whether the window stopped being
 * click-through. A second test passes no window and still expects the drop to be reported.
 */
#include <gtest/gtest.h>

#include "fakes/fake_notch_window.hpp"
#include "fakes/recording_event_sink.hpp"
#include "shelf/drop.hpp"

namespace quorvel {
namespace {

struct Flags {
  bool hovered, files_hovering, drag_out_active;
};

struct Case {
  const char* name;
  Flags before;
  DragDropEvent event;
  // One "name payload" string per emitted event, in emission order.
  std::vector<std::string> events;  // "name payload"
  Flags after;
  // True when the handler cleared the window's click-through.
  bool window_switched;
};

TEST(NotchDragDrop, EventTable) {
  using K = DragDropKind;
  // The drag-out cases show an active outgoing drag suppresses notch hover and drops. Empty paths
  // are skipped, and the byte 0xff becomes EF BF BD (U+FFFD). A drop of only empty paths emits no
  // files-dropped at all.
  const Case cases[] = {
      {"enter", {false, false, false}, {K::Enter, {"/a"}}, {"notch-hover true", "files-hover true"}, {true, true, false}, true},
      {"over while hovering", {true, true, false}, {K::Over, {}}, {}, {true, true, false}, false},
      {"over without enter", {false, false, false}, {K::Over, {}}, {"notch-hover true", "files-hover true"},
       {true, true, false}, true},
      {"drop one file", {false, true, false}, {K::Drop, {"/home/u/a b.txt"}},
       {"notch-hover true", "files-hover false", "files-dropped [\"/home/u/a b.txt\"]"}, {true, false, false}, true},
      {"drop keeps order, skips empty, replaces bad bytes", {false, true, false},
       {K::Drop, {"/z", "", "/bad\xff", "/a"}},
       {"notch-hover true", "files-hover false", "files-dropped [\"/z\",\"/bad\xEF\xBF\xBD\",\"/a\"]"},
       {true, false, false}, true},
      {"drop of only empty paths", {false, true, false}, {K::Drop, {"", ""}},
       {"notch-hover true", "files-hover false"}, {true, false, false}, true},
      {"leave keeps hovered", {true, true, false}, {K::Leave, {}}, {"files-hover false"}, {true, false, false}, false},
      {"drag-out: drop ignored", {false, true, true}, {K::Drop, {"/a"}}, {"files-hover false"}, {false, false, true}, false},
      {"drag-out: nothing hovering", {false, false, true}, {K::Enter, {"/a"}}, {}, {false, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh atomics per case, passed by reference so the handler's writes can be read back.
    std::atomic<bool> hovered{c.before.hovered}, files{c.before.files_hovering}, out{c.before.drag_out_active};
    testing::RecordingEventSink sink;
    testing::FakeNotchWindow window;
    // Starts click-through so that a switch shows as false afterwards.
    window.click_through = true;
    on_notch_drag_drop(c.event, {hovered, files, out}, sink, &window);
    std::vector<std::string> got;
    for (const auto& e : sink.events()) got.push_back(e.name + " " + e.payload);
    EXPECT_EQ(got, c.events);
    EXPECT_EQ(hovered.load(), c.after.hovered);
    EXPECT_EQ(files.load(), c.after.files_hovering);
    EXPECT_EQ(out.load(), c.after.drag_out_active);
    EXPECT_EQ(!window.click_through, c.window_switched);
  }
}

// A null window must not stop the drop event from reaching the sink.
TEST(NotchDragDrop, WorksWithoutAWindow) {
  std::atomic<bool> hovered{false}, files{false}, out{false};
  testing::RecordingEventSink sink;
  on_notch_drag_drop({DragDropKind::Drop, {"/a"}}, {hovered, files, out}, sink, nullptr);
  EXPECT_EQ(sink.payloads("files-dropped"), (std::vector<std::string>{"[\"/a\"]"}));
}

}  // namespace
}  // namespace quorvel
