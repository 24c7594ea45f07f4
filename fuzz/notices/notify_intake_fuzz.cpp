// A desktop notification as any program on the session bus can send it: the Notify call's app
// name, summary, body (markup) and desktop-entry hint, separated by NUL bytes. It goes the way the
// recorder takes it: the sender's name is looked up from the hint, the notice is stored, and the
// notices command reads it back, showing exactly the summary and the body's text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "convert/unicode.hpp"
#include "notices/notify_markup.hpp"
#include "notices/reader.hpp"
#include "notices/store.hpp"
#include "platform/linux/notices_dbus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

struct Intake {
  fs::path folder;
  std::unique_ptr<NoticeStore> store;
};

Intake& intake() {
  static Intake* const state = new Intake();
  return *state;
}

std::vector<std::string_view> fields(std::string_view data, std::size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    const auto cut = data.find('\0');
    if (cut == std::string_view::npos) break;
    out.push_back(data.substr(0, cut));
    data.remove_prefix(cut + 1);
  }
  out.push_back(data);
  out.resize(n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Intake& state = intake();
  state.folder = fs::temp_directory_path() / ("quorvel-notify-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(state.folder / "applications");
  // Desktop entries are looked up here only; one is there to be found.
  ::setenv("XDG_DATA_HOME", state.folder.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", state.folder.c_str(), 1);
  std::FILE* entry = std::fopen((state.folder / "applications/org.example.Mail.desktop").c_str(), "w");
  if (entry) {
    std::fputs("[Desktop Entry]\nType=Application\nName=Example Mail\nExec=true\n", entry);
    std::fclose(entry);
  }
  auto store = NoticeStore::open(state.folder / "notices/wpndatabase.db");
  if (!store) std::abort();
  state.store = std::move(*store);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(intake().folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Intake& state = intake();
  const auto f = fields(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  // D-Bus delivers strings only as valid UTF-8 without NUL bytes.
  for (const auto field : f)
    if (!is_valid_utf8(field)) return 0;
  std::string app(f[0]);
  if (app.empty())
    if (auto name = linux_impl::desktop_entry_name(f[3])) app = *name;
  const auto row = state.store->record(std::nullopt, app, f[1], f[2], 1'700'000'000'000);
  if (!row) return 0;
  const auto notices = query_notices(state.folder / "notices/wpndatabase.db", NoticeFormat::kRecorded);
  // What the page shows is valid UTF-8, whatever the sender put in.
  for (const auto& notice : notices)
    if (!is_valid_utf8(notice.app) || !is_valid_utf8(notice.body)) __builtin_trap();
  // The new row reads back as the summary and the body's text, white space collapsed.
  std::vector<std::string> pieces;
  for (const std::string& text : {collapse_unicode_space(f[1]), collapse_unicode_space(notification_body_text(f[2]))})
    if (!text.empty() && (pieces.empty() || pieces.front() != text)) pieces.push_back(text);
  const std::string id = "win-" + std::to_string(*row);
  for (const auto& notice : notices) {
    if (notice.id != id) continue;
    const std::string expected = pieces.size() == 2 ? pieces[0] + " \xE2\x80\x94 " + pieces[1] : pieces.at(0);
    if (notice.body != expected) __builtin_trap();
  }
  (void)dump_compact(to_json(notices));
  return 0;
}
