// A desktop notification as any program on the session bus can send it: the Notify call's app
// name, summary, body (markup) and desktop-entry hint, separated by NUL bytes. It goes the way the
// recorder takes it: the sender's name is looked up from the hint, the notice is stored, and the
// notices command reads it back.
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
#include "notices/reader.hpp"
#include "notices/store.hpp"
#include "platform/linux/notices_dbus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

struct Intake {
  fs::path folder;
  std::unique_ptr<NoticeStore> store;
  std::uint32_t next_id = 1;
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
  if (!state.store->record(state.next_id++, app, f[1], f[2], 1'700'000'000'000)) return 0;
  const auto notices = query_notices(state.folder / "notices/wpndatabase.db", SenderNames::kDisplayNames);
  // What the page shows is valid UTF-8, whatever the sender put in.
  for (const auto& notice : notices)
    if (!is_valid_utf8(notice.app) || !is_valid_utf8(notice.body)) __builtin_trap();
  (void)dump_compact(to_json(notices));
  return 0;
}
