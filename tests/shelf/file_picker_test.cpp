/*
 * Checks pick_files_for_tray_blocking through a fake picker that records the dialog title and
 * returns a canned answer, then the JSON made by pick_files_reply. Empty paths are dropped, order
 * and trailing spaces kept, and invalid bytes replaced. Cancel, no dialog and a null picker all
 * give [].
 */
#include <gtest/gtest.h>

#include "platform/file_picker.hpp"
#include "shelf/file_picker.hpp"

namespace quorvel {
namespace {

class FakePicker : public FilePicker {
 public:
  std::optional<std::vector<std::string>> answer;
  std::string title;
  std::optional<std::vector<std::string>> pick_files(std::string_view t) override {
    title = t;
    return answer;
  }
};

TEST(PickFiles, AnswersThePathsOrAnEmptyList) {
  FakePicker picker;
  picker.answer = std::vector<std::string>{"/b/two.png", "", "/a/one ", "/bad\xff"};
  auto paths = pick_files_for_tray_blocking(&picker);
  EXPECT_EQ(picker.title, "Add to File Tray");
  EXPECT_EQ(dump_compact(pick_files_reply(paths)), "[\"/b/two.png\",\"/a/one \",\"/bad\xEF\xBF\xBD\"]");

  picker.answer = std::vector<std::string>{};  // cancelled
  EXPECT_EQ(dump_compact(pick_files_reply(pick_files_for_tray_blocking(&picker))), "[]");
  picker.answer = std::nullopt;  // no dialog
  EXPECT_EQ(dump_compact(pick_files_reply(pick_files_for_tray_blocking(&picker))), "[]");
  EXPECT_EQ(dump_compact(pick_files_reply(pick_files_for_tray_blocking(nullptr))), "[]");
}

}  // namespace
}  // namespace quorvel
