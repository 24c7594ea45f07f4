// The interface built into the binary, in the real WebKitGTK webview under a private X server: what
// only shows in this engine (how it loads and decodes images, how it draws native controls).
// The host answers every command with null, as a host with nothing to report would.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "shell/allocator_tuning.hpp"
#include "shell/gtk_handles.hpp"
#include "support/temp_dir.hpp"
#include "xvfb_environment.hpp"

namespace quorvel {
namespace {

using testing::load_page;
using testing::pump_until;
using testing::run_js;
using testing::XvfbEnvironment;

const auto* const xvfb_environment =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(/*require_window_manager=*/false));

// Waits on the page: generous, for a loaded machine; a passing test ends as soon as it is done.
constexpr std::chrono::seconds kPatience{30};

#define REQUIRE_DISPLAY()                                                          \
  if (!XvfbEnvironment::server) GTEST_SKIP() << "Xvfb is not installed; skipped"

JsonIn js(Shell& shell, const std::string& body) {
  auto out = run_js(shell, body);
  EXPECT_TRUE(out) << out.error();
  return out ? JsonIn::parse(*out) : JsonIn();
}

long rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Resident memory of this process and of the web processes it started, in MB.
double tree_rss_mb() {
  long kb = rss_kb(getpid());
  for (pid_t pid : testing::started_processes()) kb += rss_kb(pid);
  return kb / 1024.0;
}

// Memory the web processes started here have written (private dirty pages), in MB: unlike resident
// or private clean pages it does not come and go with the machine's other work.
double web_process_dirty_mb() {
  long kb = 0;
  for (pid_t pid : testing::started_processes("WebKitWebProces")) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Private_Dirty:", 0) == 0) kb += std::stol(line.substr(14));
    }
  }
  return kb / 1024.0;
}

struct Region {
  int x, y, width, height;
};

struct Paint {
  double colourful = 0;  // share of pixels whose saturation is above 0.4
  double luminance = 0;  // mean, 0..1
  double bright = 0;     // share of pixels whose luminance is above 0.6
};

// The paint of `region` of an ARGB32 image.
Paint paint_of(cairo_surface_t* surface, Region region) {
  Paint out;
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  long pixels = 0, colourful = 0, bright = 0;
  double luminance = 0;
  for (int y = std::max(0, region.y); y < std::min(height, region.y + region.height); ++y) {
    for (int x = std::max(0, region.x); x < std::min(width, region.x + region.width); ++x) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
      const double r = (*px >> 16 & 0xff) / 255.0, g = (*px >> 8 & 0xff) / 255.0, b = (*px & 0xff) / 255.0;
      const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (hi > 0 && (hi - lo) / hi > 0.4) ++colourful;
      const double lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      luminance += lum;
      if (lum > 0.6) ++bright;
      ++pixels;
    }
  }
  if (pixels > 0) {
    out.colourful = static_cast<double>(colourful) / pixels;
    out.luminance = luminance / pixels;
    out.bright = static_cast<double>(bright) / pixels;
  }
  return out;
}

// What the webview draws in `region` (CSS pixels of the page, at scale 1).
Paint painted(Shell& shell, Region region) {
  struct Pending {
    bool done = false;
    bool abandoned = false;
    cairo_surface_t* surface = nullptr;
  };
  // Heap-held: a snapshot that comes after the wait has given up must find it.
  auto* pending = new Pending;
  webkit_web_view_get_snapshot(
      shell_web_view(shell), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        p->done = true;
        if (p->abandoned) {
          if (p->surface) cairo_surface_destroy(p->surface);
          delete p;
        }
      },
      pending);
  Paint out;
  if (!pump_until([&] { return pending->done; })) {
    pending->abandoned = true;
    return out;
  }
  cairo_surface_t* surface = pending->surface;
  delete pending;
  if (!surface) return out;
  out = paint_of(surface, region);
  cairo_surface_destroy(surface);
  return out;
}

// What the X server shows of the webview in `region`: what reached the screen, not only what the
// page would paint.
Paint on_screen(Shell& shell, Region region) {
  GtkWidget* view = GTK_WIDGET(shell_web_view(shell));
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window || region.width <= 0 || region.height <= 0) return {};
  GtkAllocation at{};
  if (!gtk_widget_get_has_window(view)) gtk_widget_get_allocation(view, &at);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, at.x + region.x, at.y + region.y, region.width, region.height);
  if (!pixels) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, region.width, region.height);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, pixels, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(pixels);
  const Paint out = paint_of(surface, {0, 0, region.width, region.height});
  cairo_surface_destroy(surface);
  return out;
}

// Where the element is once it holds still: null while it or anything above it is still in a
// transition or animation (the notch slides in and grows, pages fade and rise in), then its place
// after two more frames, so the frame drawn at rest has been handed to the screen.
std::optional<Region> settled_region_of(Shell& shell, const std::string& selector) {
  const std::string find = "const e = document.querySelector(" + Json(selector).dump() + ");";
  JsonIn r = js(shell, find +
                          "if (!e) return null;"
                          "for (let a = e; a; a = a.parentElement) {"
                          "  if (a.getAnimations().some((x) => x.playState === 'running' &&"
                          "      x.effect?.getComputedTiming().endTime !== Infinity)) return null;"
                          "}"
                          "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
                          "const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height];");
  if (!r.is_array()) return std::nullopt;
  return Region{static_cast<int>(r[0].get<double>()), static_cast<int>(r[1].get<double>()),
                static_cast<int>(r[2].get<double>()), static_cast<int>(r[3].get<double>())};
}

// The real interface in a shown notch window, its panel open (the host reports the hover).
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    auto created = Shell::create({.web_data_dir = data.path() / "webview",
                                  .web_extensions_dir = QUORVEL_PAGE_EXTENSION_DIR,
                                  .download_dir = downloads()});
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    shell->set_command_handler([this](CommandCall& call) {
      // As the host does: the window is first mapped once the page has reported its size.
      if (call.name == "set_hit_rect")
        if (auto window = shell->notch_window()) window->page_reported();
      call.reply->resolve(Reply::null());
      return true;
    });
    ASSERT_TRUE(shell->notch_window()->show());
    open_panel();
  }

  // Loads the page and opens its panel.
  void open_panel() {
    ASSERT_TRUE(load_page(*shell));
    ASSERT_TRUE(pump_until([&] { return js(*shell, "return !!document.querySelector('.notch.is-ready');") == true; },
                           kPatience));
    // The page subscribes to the hover once its script runs; until then an event finds no listener.
    ASSERT_TRUE(pump_until([&] {
      (void)shell->events()->emit("notch-hover", true);
      testing::pump_for(std::chrono::milliseconds(100));
      return js(*shell, "return !!document.querySelector('.notch.is-expanded');") == true;
    }, kPatience));
  }

  // Opens or closes the panel as the hover watcher does, and waits until the page has followed.
  void hover(bool on) {
    ASSERT_TRUE(pump_until([&] {
      (void)shell->events()->emit("notch-hover", on);
      testing::pump_for(std::chrono::milliseconds(50));
      return js(*shell, "return document.querySelector('.notch').classList.contains('is-expanded');") == on;
    }, kPatience));
  }

  // Clicks the element that the script expression `find` gives, once there is one (once only: the
  // click may take the element away).
  void click_found(const std::string& find) {
    bool clicked = false;
    pump_until([&] {
      if (!clicked) clicked = js(*shell, "const e = " + find + "; e?.click(); return !!e;") == true;
      return clicked;
    }, kPatience);
    ASSERT_TRUE(clicked) << find;
  }
  void click(const std::string& selector) { click_found("document.querySelector(" + Json(selector).dump() + ")"); }
  // A tool, by the button that names it: in the tray, the deck's start view or its tabs.
  void open_tool(const std::string& label) {
    const std::string name = Json(label).dump();
    click_found("[...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === " + name +
                " || b.textContent.trim() === " + name + " || b.querySelector('.deck-tool-label')?.textContent === " +
                name + ")");
  }

  std::filesystem::path downloads() const { return data.path() / "Downloads"; }

  testing::TempDir data;
  std::unique_ptr<Shell> shell;
};

// Both usage exports answered by the host in one go, so the page clicks their download links
// back to back: a link clicked while WebKit still takes up the one before cancels that download,
// so both are saved only when the page waits for each save's answer before the next link.
TEST_F(InterfaceTest, TwoExportsAnsweredTogetherAreBothSaved) {
  auto held = std::make_shared<std::vector<std::shared_ptr<ReplyHandle>>>();
  auto& exports = *held;
  shell->set_command_handler([held](CommandCall& call) {
    if (call.name == "usage_export") {
      held->push_back(std::move(call.reply));
      return true;
    }
    call.reply->resolve(Reply::null());
    return true;
  });
  click("button[aria-label='Settings']");
  click_found("[...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Privacy'))");
  for (const char* kind : {"CSV", "JSON"})
    click_found(std::string("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '") + kind +
                "')");
  ASSERT_TRUE(pump_until([&] { return exports.size() == 2; }, kPatience));
  exports[0]->resolve(Reply::json(Json("date,app,category,duration_seconds\n")));
  exports[1]->resolve(Reply::json(Json("[]")));

  std::vector<std::string> saved;
  auto listed = [&] {
    saved.clear();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(downloads(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      saved.push_back(it->path().filename().string());
    std::sort(saved.begin(), saved.end());
    // A save is done once its hidden temporary file is linked under the final name.
    return saved.size() == 2 && std::none_of(saved.begin(), saved.end(), [](auto& n) { return n.front() == '.'; });
  };
  EXPECT_TRUE(pump_until(listed, kPatience)) << ::testing::PrintToString(saved);
  EXPECT_EQ(saved, (std::vector<std::string>{"quorvel-usage.csv", "quorvel-usage.json"}));
}

TEST_F(InterfaceTest, ListBoxesReadAsTheDarkDesignInEveryLook) {
  for (const char* look : {"classic", "halo", "deck"}) {
    SCOPED_TRACE(look);
    ASSERT_TRUE(run_js(*shell, std::string("localStorage.setItem('quorvel.settings', JSON.stringify({look: '") + look +
                                   "'})); return 1;"));
    open_panel();
    ASSERT_EQ(js(*shell, "return document.documentElement.dataset.look;"), look);
    open_tool("Units");
    ASSERT_TRUE(pump_until(
        [&] { return js(*shell, "return !!document.querySelector('select[aria-label=\"From unit\"]');") == true; },
        kPatience));
    for (const char* list : {"From unit", "To unit"}) {
      // WebKitGTK's own list box is a light box; on it the page's light text could not be read.
      // The box is looked at on the screen, where it is once the panel has come to rest: read where
      // it stood while the notch still slid in, the pixels belong to whatever passes there later.
      std::optional<Region> box;
      Paint paint{};
      EXPECT_TRUE(pump_until(
          [&] {
            box = settled_region_of(*shell, std::string("select[aria-label='") + list + "']");
            if (!box) return false;
            paint = on_screen(*shell, *box);
            // A dark box, and light text on it.
            return paint.luminance > 0 && paint.luminance < 0.3 && paint.bright > 0.01;
          },
          kPatience))
          << list << (box ? "" : " never held still;") << " reads at luminance " << paint.luminance << " with "
          << paint.bright * 100 << " % bright";
    }
  }
}

TEST_F(InterfaceTest, TheEmojiPageLoadsItsSheetOnceAndPaintsGlyphsWithBoundedMemory) {
  int sheet_loads = 0;
  g_signal_connect(shell_web_view(*shell), "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer count) {
                     std::string_view uri = webkit_web_resource_get_uri(resource);
                     if (uri.find("/assets/32-") != std::string_view::npos && uri.ends_with(".png")) ++*static_cast<int*>(count);
                   }),
                   &sheet_loads);
  const double before = tree_rss_mb();
  click("button[aria-label='Emoji']");
  ASSERT_TRUE(pump_until([&] { return js(*shell, "return document.querySelectorAll('.emoji-grid .emoji-glyph').length;") > 100; },
                         kPatience));
  // The grid's place once the panel is at rest. The panel's opening is a transition that starts at
  // the page's next frame: on a loaded machine the glyphs are all in the document before that frame,
  // and the grid then still lies in the pill, with no height.
  std::optional<Region> grid;
  ASSERT_TRUE(pump_until([&] { return (grid = settled_region_of(*shell, ".emoji-grid")).has_value(); }, kPatience))
      << "the emoji grid never holds still";
  ASSERT_GT(grid->width * grid->height, 0);
  // Glyphs show within a bound (on a loaded machine); the sheet is one image, fetched once.
  EXPECT_TRUE(pump_until([&] { return painted(*shell, *grid).colourful > 0.05; }, kPatience))
      << "the emoji grid stays blank";
  testing::pump_for(std::chrono::seconds(2));
  EXPECT_EQ(sheet_loads, 1);
  // The sheet decodes to 17 MB; a copy per glyph would be gigabytes.
  EXPECT_LT(tree_rss_mb() - before, 150) << "host and web process grew by " << tree_rss_mb() - before << " MB";
  // The bridge still answers.
  EXPECT_EQ(js(*shell, "return await window.__QUORVEL__.invoke('now_playing');"), nullptr);
}

TEST_F(InterfaceTest, OpeningThePanelAgainAndAgainDoesNotGrowTheWebProcess) {
  auto open_and_close = [&](int times) {
    for (int i = 0; i < times; ++i) {
      hover(true);
      testing::pump_for(std::chrono::milliseconds(500));  // the panel grows and paints
      hover(false);
      testing::pump_for(std::chrono::milliseconds(300));
    }
  };
  // The web process's memory once the closed panel has rested: right after a closing it still holds
  // the buffers of openings in flight, and on a loaded machine that came and went by up to 30 MB
  // between one batch of openings and the next. So the least is taken over two of the allocators'
  // trim periods with the panel closed, by which time the free pages the painting threads left
  // have gone back to the system. At rest it still stood 10 MB higher now and then on a loaded
  // machine, for one batch.
  auto at_rest = [&] {
    double least = web_process_dirty_mb();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * kHeapTrimPeriodSeconds + 2);
    while (std::chrono::steady_clock::now() < until) {
      testing::pump_for(std::chrono::milliseconds(500));
      least = std::min(least, web_process_dirty_mb());
    }
    return least;
  };
  // Caches, code and the painting's buffer pools warm up; on a loaded machine the pools still grow
  // in steps over the first hundred openings or so.
  open_and_close(120);
  const double warm = at_rest();
  RecordProperty("web_process_mb_warm", std::to_string(warm));
  // Each opening used to keep about 0.4 MB: 48 MB over the next 120, and more over 160. What an
  // opening keeps shows after both; a batch that stands higher for a while, after one of them.
  open_and_close(120);
  const double at_240 = at_rest();
  open_and_close(40);
  const double at_280 = at_rest();
  const double after = std::min(at_240, at_280);
  RecordProperty("web_process_mb_after", std::to_string(at_240) + " " + std::to_string(at_280));
  // With its layers painted through Mesa's software GL the web process held 180 to 200 MB at every
  // rest; painted on the CPU, 105 to 125, and once (beside the whole end-to-end suite) 151 at one
  // rest. So the least of the three rests tells the two apart.
  const double least = std::min({warm, at_240, at_280});
  EXPECT_LT(least, 150) << "the web process holds " << warm << ", " << at_240 << " and " << at_280
                        << " MB after 120, 240 and 280 openings";
  EXPECT_LT(after - warm, 20) << "the web process grew from " << warm << " MB to " << at_240 << " MB after 240 "
                              << "openings and " << at_280 << " MB after 280";
}

}  // namespace
}  // namespace quorvel
