/*
 * Tests the clipboard history using a fake clipboard whose content and acceptance the test sets,
 * plus a manual clock starting at 1000 ms. copy_and_read sets the content, advances the clock 10
 * ms and reads the history as the page does, so successive reads are stamped 1010, 1020 and 1030.
 * The tests cover trimming, ignoring repeated content, moving repeats to the front, the cap of
 * eight entries, refusing unusable text, kind classification, the UTF-16 length cut and writes.
 */
#include <gtest/gtest.h>

#include "clipboard/history.hpp"
#include "platform/clipboard.hpp"

namespace quorvel {
namespace {

// With accepts false, write_text returns false and leaves content as it was.
class FakeClipboard : public Clipboard {
 public:
  std::optional<std::string> content;
  bool accepts = true;
  std::optional<std::string> read_text() override { return content; }
  bool write_text(std::string_view text) override {
    if (!accepts) return false;
    content = std::string(text);
    return true;
  }
};

class ManualClock : public Clock {
 public:
  std::uint64_t now = 1000;
  std::uint64_t unix_ms() const override { return now; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
};

class ClipboardHistoryTest : public ::testing::Test {
 protected:
  // The history after copying `text` and opening the page.
  Json copy_and_read(std::optional<std::string> text) {
    clipboard.content = std::move(text);
    clock.now += 10;
    return clipboard_history(clipboard, history, clock);
  }
  static std::vector<std::string> texts(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["text"].get<std::string>());
    return out;
  }
  FakeClipboard clipboard;
  ManualClock clock;
  ClipboardHistory history;
};

TEST_F(ClipboardHistoryTest, RecordsTrimmedTextAsARecordInKeyOrder) {
  auto list = copy_and_read("  hello \n");
  EXPECT_EQ(dump_compact(list), R"([{"id":1,"text":"hello","kind":"text","at":1010}])");
}

TEST_F(ClipboardHistoryTest, SameContentAgainChangesNothing) {
  copy_and_read("hello");
  auto list = copy_and_read("hello ");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], 1);
  EXPECT_EQ(list[0]["at"], 1010);
}

TEST_F(ClipboardHistoryTest, RepeatedTextMovesToTheFrontWithANewIdAndTime) {
  copy_and_read("A");
  copy_and_read("B");
  auto list = copy_and_read("A");
  EXPECT_EQ(texts(list), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list[0]["id"], 3);
  EXPECT_EQ(list[0]["at"], 1030);
}

// Nine copies with eight kept: t1 drops out, t9 (id 9) is first and t2 last.
TEST_F(ClipboardHistoryTest, NinthTextPushesTheOldestOut) {
  Json list;
  for (int i = 1; i <= 9; ++i) list = copy_and_read("t" + std::to_string(i));
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0]["id"], 9);
  EXPECT_EQ(list[0]["text"], "t9");
  EXPECT_EQ(list[7]["text"], "t2");
}

// Covers no content, only spaces, the escaped bytes, and text starting with a NUL. Text is cut at
// a NUL, so the last one is empty.
TEST_F(ClipboardHistoryTest, NothingRecordedWithoutUsableText) {
  for (std::optional<std::string> content :
       {std::optional<std::string>{}, std::optional<std::string>{"   "}, std::optional<std::string>{"\xff\xfe"},
        std::optional<std::string>{std::string("\0abc", 4)}})
    EXPECT_TRUE(copy_and_read(content).empty());
}

TEST(ClipboardKind, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com", "link"}, {"http://x;y", "link"},     {"HTTP://X", "text"},
      {"HTTP://x;", "code"},           {"a\nb", "code"},           {"f() {", "code"},
      {"plain words", "text"},         {"ftp://host", "text"},     {"a\rb", "text"},
  };
  for (auto [text, kind] : cases) EXPECT_EQ(clipboard_kind(text), kind) << text;
}

// 40000 ASCII bytes cut to 32769. With 32768 'a's the surrogate pair would be split, so the text
// is refused. With 32767 'a's the pair ends exactly at unit 32769 and only the tail is dropped.
TEST(ClipboardText, CutAt32769Utf16Units) {
  std::string long_text(40000, 'a');
  EXPECT_EQ(take_clipboard_text(long_text)->size(), 32769u);
  // An emoji (two UTF-16 units) whose first unit is the 32,769th: the cut splits the pair.
  std::string split = std::string(32768, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_FALSE(take_clipboard_text(split));
  std::string fits = std::string(32767, 'a') + "\xF0\x9F\x98\x80" + "tail";
  EXPECT_EQ(take_clipboard_text(fits), std::string(32767, 'a') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(take_clipboard_text(std::string("ab\0cd", 5)), "ab");
}

// The kind is recorded along with the text. Empty text returns true but adds no entry, and a
// refused write returns false and records nothing.
TEST_F(ClipboardHistoryTest, WriteRecordsOnlyWhatTheClipboardTook) {
  EXPECT_TRUE(clipboard_write(clipboard, history, clock, "copied;"));
  EXPECT_EQ(clipboard.content, "copied;");
  EXPECT_EQ(history.entries().at(0).kind, "code");
  EXPECT_TRUE(clipboard_write(clipboard, history, clock, ""));  // empty text: accepted, not recorded
  EXPECT_EQ(history.entries().size(), 1u);
  clipboard.accepts = false;
  EXPECT_FALSE(clipboard_write(clipboard, history, clock, "refused"));
  EXPECT_EQ(history.entries().size(), 1u);
}

}  // namespace
}  // namespace quorvel
