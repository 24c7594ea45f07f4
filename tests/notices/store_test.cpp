#include <gtest/gtest.h>

#include "notices/reader.hpp"
#include "notices/store.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(NoticeStore, RecordedNotificationsReadBackThroughTheReader) {
  testing::TempDir dir;
  auto folder = dir.path() / "notices";
  {
    auto store = NoticeStore::open(folder / kNotificationDbName);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE((*store)->record(5, "org.gnome.Evolution", "New mail", "From <b>Ann</b> &amp; co", 1700000000000));
    ASSERT_TRUE((*store)->record(6, "", "Only a summary", "", 1700000001000));
    ASSERT_TRUE((*store)->record(5, "org.gnome.Evolution", "Replaced", "", 1700000002000));  // same id replaces
    EXPECT_EQ((*store)->toast_ids(), (std::vector<std::uint32_t>{5, 6}));
  }
  EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);
  auto notices = read_windows_notices(folder, dir.path() / "work");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].id, "win-5");
  EXPECT_EQ(notices[0].app, "Evolution");
  EXPECT_EQ(notices[0].body, "Replaced");
  EXPECT_EQ(notices[0].at, 1700000002000);
  EXPECT_EQ(notices[1].app, "Windows");
  EXPECT_EQ(notices[1].body, "Only a summary");

  // A store of display names (the Linux recorder's) is shown as stored; the Windows id rules
  // would cut "Mozilla Thunderbird 128.0" down to "0".
  {
    auto store = NoticeStore::open(folder / kNotificationDbName);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE((*store)->record(7, "Mozilla Thunderbird 128.0", "Inbox", "", 1700000003000));
  }
  notices = read_windows_notices(folder, dir.path() / "work", SenderNames::kDisplayNames);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].app, "Mozilla Thunderbird 128.0");
  EXPECT_EQ(notices[1].app, "org.gnome.Evolution");
  EXPECT_EQ(notices[2].app, "Unknown");  // nothing could be learnt about the sender
}

TEST(NoticeStore, SummaryIsPlainTextAndBodyIsMarkup) {
  EXPECT_EQ(toast_payload("a<b & c", "x &amp; <i>y</i>"),
            "<toast><visual><binding template=\"ToastGeneric\"><text>a&lt;b &amp; c</text><text>x &amp; <i>y</i>"
            "</text></binding></visual></toast>");
}

TEST(NoticeStore, KeepsOnlyTheNewestRows) {
  testing::TempDir dir;
  auto store = NoticeStore::open(dir.path() / kNotificationDbName).value();
  for (std::uint32_t i = 1; i <= NoticeStore::kKeptRows + 5; ++i) ASSERT_TRUE(store->record(i, "app", "s", "", i));
  auto ids = store->toast_ids();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  EXPECT_EQ(ids.front(), NoticeStore::kKeptRows + 5u);
  EXPECT_EQ(ids.back(), 6u);
}

}  // namespace
}  // namespace quorvel
