#include "dragout/dragout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/files.hpp"
#include "common/name_controls.hpp"
#include "common/thread_pool.hpp"
#include "convert/base64.hpp"
#include "convert/image.hpp"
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
      return is_name_control(cp);
  }
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What a preview may decode. Images past it are seen at a reduced scale where their codec allows
// (a JPEG photo), else they get the page icon. A 20 MP photo or a 4K screen capture is decoded
// whole, as before.
constexpr std::uint64_t kPreviewDecodeBytes = 64ull << 20;

// Fits the image into 96 x 96 keeping its aspect ratio (small images grow); each target pixel
// averages the source pixels it covers, or repeats the nearest one when enlarging. Samples are
// read as 8-bit RGBA (the high byte of 16-bit ones, grey spread over the colours, opaque without
// alpha) where they are: a converted copy would hold the image twice over.
DecodedImage thumbnail(const DecodedImage& image) {
  const std::size_t channels = static_cast<std::size_t>(layout_channels(image.layout));
  const std::size_t sample_bytes = image.bit_depth / 8;
  const bool grey = channels <= 2;
  const bool alpha = channels == 2 || channels == 4;
  const std::size_t offsets[3] = {0, grey ? 0 : sample_bytes, grey ? 0 : 2 * sample_bytes};
  const double scale = std::min(96.0 / image.width, 96.0 / image.height);
  DecodedImage out;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * scale)));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * scale)));
  out.layout = PixelLayout::Rgba;
  out.pixels.resize(std::size_t(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(y) * image.height / out.height);
    std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t(y + 1) * image.height / out.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t(x) * image.width / out.width);
      std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t(x + 1) * image.width / out.width));
      std::uint64_t sum[4] = {};
      for (std::uint32_t sy = y0; sy < y1; ++sy)
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = image.pixels.data() + (std::size_t(sy) * image.width + sx) * channels * sample_bytes;
          for (int c = 0; c < 3; ++c) sum[c] += p[offsets[c]];
          sum[3] += alpha ? p[(channels - 1) * sample_bytes] : 255;
        }
      const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 4; ++c)
        out.pixels[(std::size_t(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return out;
}

void finish_failed(const DragOutContext& ctx) {
  ctx.drag_out_active.store(false);
  if (ctx.events) (void)ctx.events->emit("drag-out-done", false);
}

}  // namespace

std::optional<std::string> sanitize_drag_name(std::string_view name) {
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
  if (bare.string() != s || bare == "." || bare == "..") return std::nullopt;
  return std::string(s);
}

Result<fs::path> drag_out_folder() {
  auto base = private_temp_dir();
  if (!base) return fail(base.error());
  fs::path folder = *base / "out";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + folder.string());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("unsafe folder " + folder.string());
  return folder;
}

Result<fs::path> write_drag_bytes(const fs::path& folder, std::string_view name, std::string_view bytes) {
  auto clean = sanitize_drag_name(name);
  if (!clean) return fail("no usable file name");
  fs::path path = folder / *clean;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + path.string() + ": " + std::strerror(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      std::string msg = "cannot write " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return fail(msg);
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  return path;
}

std::string page_icon_png() {
  DecodedImage icon;
  icon.width = 56;
  icon.height = 68;
  icon.layout = PixelLayout::Rgba;
  icon.pixels.resize(56 * 68 * 4);
  for (std::uint32_t y = 0; y < 68; ++y) {
    for (std::uint32_t x = 0; x < 56; ++x) {
      std::uint8_t rgba[4];
      auto set = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a;
      };
      if (y < 16 && x >= 40) {
        if (x - 40 < y)
          set(196, 200, 208, 255);
        else
          set(0, 0, 0, 0);
      } else if (x < 2 || x > 53 || y < 2 || y > 65) {
        set(150, 156, 166, 255);
      } else {
        set(236, 238, 242, 255);
      }
      std::memcpy(&icon.pixels[(std::size_t(y) * 56 + x) * 4], rgba, 4);
    }
  }
  auto png = encode_image(icon, "png");
  return png ? *png : std::string();
}

std::string drag_preview_png(const std::string& first_path) {
  const std::string ext = lower_ascii(fs::path(first_path).extension().string());
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp") {
    auto img = decode_image_file_reduced(first_path, kPreviewDecodeBytes, [](const ImageHeader& header) -> Status {
      if (header.decode_bytes > kPreviewDecodeBytes) return fail("too large for a preview");
      return {};
    });
    if (img) {
      auto png = encode_image(thumbnail(*img), "png");
      if (png) return *png;
    }
  }
  return page_icon_png();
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
  auto started = ctx.source->begin(paths, preview, [reporting](bool dropped) { emit_drag_out_done(dropped, reporting); });
  if (!started) finish_failed(ctx);
}

bool start_drag_out(const std::vector<std::string>& paths, const DragOutContext& ctx) {
  std::vector<std::string> kept;
  for (const auto& p : paths) {
    struct stat st {};
    if (fs::path(p).is_absolute() && ::stat(p.c_str(), &st) == 0) kept.push_back(p);
  }
  if (kept.empty()) return false;
  ctx.drag_out_active.store(true);
  if (!ctx.loop) return false;
  // Decoding the preview may take a while: it is made off the loop, and the drag begins on the
  // loop once it is ready.
  Job make_preview = [kept = std::move(kept), ctx] {
    std::string preview = drag_preview_png(kept.front());
    (void)ctx.loop->post([kept, preview = std::move(preview), ctx] { run_drag_out(kept, preview, ctx); });
  };
  try {
    if (ctx.run_blocking)
      ctx.run_blocking(std::move(make_preview));
    else
      blocking_pool().submit(std::move(make_preview));
  } catch (...) {
    return false;
  }
  return true;
}

bool drag_files_out(const std::vector<std::string>& paths, const DragOutContext& ctx) {
  return start_drag_out(paths, ctx);
}

bool drag_bytes_out(std::string_view name, std::string_view base64_data, const DragOutContext& ctx) {
  auto bytes = decode_base64_strict(base64_data);
  if (!bytes) return false;
  if (!sanitize_drag_name(name)) return false;
  auto folder = drag_out_folder();
  if (!folder) return false;
  auto path = write_drag_bytes(*folder, name, *bytes);
  if (!path) return false;
  return start_drag_out({lossy_utf8(path->string())}, ctx);
}

}  // namespace quorvel
