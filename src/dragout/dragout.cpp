/*
 * Lets shelf items be dragged out as files. drag_bytes_out decodes base64 data, writes it under a
 * cleaned name in a private folder and passes the path on; drag_files_out passes paths straight to
 * start_drag_out. start_drag_out raises the shared drag_out_active flag, has the preview made on a
 * blocking thread and posts run_drag_out to the event loop, which asks the drag source to begin.
 * The end of a drag is reported as drag-out-done through the event sink, and failures seen in
 * run_drag_out lower the flag through finish_failed.
 */
#include "dragout/dragout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.hpp"
#include "common/name_controls.hpp"
#include "common/thread_pool.hpp"
#include "convert/base64.hpp"
#include "convert/image_jobs.hpp"
#include "convert/unicode.hpp"
#include "platform/drag_out.hpp"
#include "platform/event_loop.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

bool reserved(char32_t cp) {
  switch (cp) {
    case U'<': case U'>': case U':': case U'"': case U'/': case U'\\': case U'|': case U'?': case U'*':
      return true;
    default:
      // Besides the listed punctuation, every name control counts as reserved.
      return is_name_control(cp);
  }
}

void finish_failed(const DragOutContext& ctx) {
  ctx.drag_out_active.store(false);
  if (ctx.events) (void)ctx.events->emit("drag-out-done", false);
}

}  // namespace

std::optional<std::string> sanitize_drag_name(std::string_view name) {
  // Only valid UTF-8 has its reserved characters replaced; the lossy path keeps them, and the
  // filename test below then refuses any name still holding a '/'. Example: invalid bytes around
  // "a/b" give a filename of "b", which differs, so nullopt.
  auto cps = utf8_code_points(name);
  std::string cleaned;
  if (cps) {
    for (char32_t cp : *cps) append_utf8(cleaned, reserved(cp) ? U'_' : cp);
  } else {
    cleaned = lossy_utf8(name);
  }
  std::string trimmed = trim_unicode(cleaned);
  std::string_view s = trimmed;
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  // A bare file name only: nothing that could name another folder survives.
  const fs::path bare = fs::path(std::string(s)).filename();
  // The file name of "x/y" is "y", so a mismatch means a separator survived.
  if (bare.string() != s || bare == "." || bare == "..") return std::nullopt;
  return std::string(s);
}

Result<fs::path> drag_out_folder() {
  auto base = private_temp_dir();
  if (!base) return fail(base.error());
  fs::path folder = *base / "out";
  // An existing folder is reused; the lstat below checks what is actually there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + folder.string());
  struct stat st {};
  // lstat does not follow links, so a link or a file named "out" is refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("unsafe folder " + folder.string());
  return folder;
}

Result<fs::path> write_drag_bytes(const fs::path& folder, std::string_view name, std::string_view bytes) {
  auto clean = sanitize_drag_name(name);
  if (!clean) return fail("no usable file name");
  fs::path path = folder / *clean;
  // O_TRUNC replaces an earlier file of the same name, and O_NOFOLLOW refuses one whose last
  // component is a link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + path.string() + ": " + std::strerror(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // The message is built before close so the write's errno is not overwritten.
      std::string msg = "cannot write " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return fail(msg);
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  // A failed close counts as a failed write, since late write errors can surface there.
  if (::close(fd) != 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  return path;
}

std::string drag_preview_png(const std::string& first_path, const DragOutContext& ctx) {
  if (!ctx.images) return page_icon_png();
  // The callable reads the flag, so a preview still being made when the drag ends gets the page
  // icon.
  return drag_preview(*ctx.images, first_path, [&active = ctx.drag_out_active] { return active.load(); });
}

void emit_drag_out_done(bool dropped, const DragOutContext& ctx) {
  ctx.drag_out_active.store(false);
  if (ctx.events) (void)ctx.events->emit("drag-out-done", dropped);
}

void run_drag_out(const std::vector<std::string>& paths, const std::string& preview, const DragOutContext& ctx) {
  // Ended while its preview was made: the hover watcher saw the button up for its grace.
  if (!ctx.drag_out_active.load()) return finish_failed(ctx);
  if (!ctx.window || !ctx.source) return finish_failed(ctx);
  if (!ctx.window->native_handle()) return finish_failed(ctx);
  // The completion keeps only what it reports to: the source holds it, so it must not hold the source.
  DragOutContext reporting{ctx.drag_out_active, nullptr, ctx.events, nullptr, nullptr};
  // The completion captures `reporting` by value, holding only the flag and the event sink.
  auto started = ctx.source->begin(paths, preview, [reporting](bool dropped) { emit_drag_out_done(dropped, reporting); });
  // A start that fails lowers the flag and reports drag-out-done false.
  if (!started) finish_failed(ctx);
}

bool start_drag_out(const std::vector<std::string>& paths, const DragOutContext& ctx) {
  std::vector<std::string> kept;
  for (const auto& p : paths) {
    struct stat st {};
    // Relative paths and paths stat cannot reach, including links to missing files, are dropped.
    if (fs::path(p).is_absolute() && ::stat(p.c_str(), &st) == 0) kept.push_back(p);
  }
  if (kept.empty()) return false;
  ctx.drag_out_active.store(true);
  // The flag stays raised on this return.
  if (!ctx.loop) return false;
  // Decoding the preview may take a while: it is made off the loop, and the drag begins on the
  // loop once it is ready.
  Job make_preview = [kept = std::move(kept), ctx] {
    std::string preview = drag_preview_png(kept.front(), ctx);
    (void)ctx.loop->post([kept, preview = std::move(preview), ctx] { run_drag_out(kept, preview, ctx); });
  };
  try {
    // A submit that throws lands in the catch below, which returns false with the flag still
    // raised.
    if (ctx.run_blocking)
      ctx.run_blocking(std::move(make_preview));
    else
      blocking_pool().submit(std::move(make_preview));
  } catch (...) {
    return false;
  }
  // true only means the preview was scheduled; whether anything was dropped arrives later as
  // drag-out-done.
  return true;
}

bool drag_files_out(const std::vector<std::string>& paths, const DragOutContext& ctx) {
  return start_drag_out(paths, ctx);
}

bool drag_bytes_out(std::string_view name, std::string_view base64_data, const DragOutContext& ctx) {
  // Invalid base64 fails here, before anything is written.
  auto bytes = decode_base64_strict(base64_data);
  if (!bytes) return false;
  // Checked before the folder is made, so an unusable name creates nothing.
  if (!sanitize_drag_name(name)) return false;
  auto folder = drag_out_folder();
  if (!folder) return false;
  auto path = write_drag_bytes(*folder, name, *bytes);
  if (!path) return false;
  // The written path goes through lossy_utf8, so it reaches the drag as valid UTF-8.
  return start_drag_out({lossy_utf8(path->string())}, ctx);
}

}  // namespace quorvel
