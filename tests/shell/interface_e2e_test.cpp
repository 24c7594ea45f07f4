// The interface built into the binary, in the real WebKitGTK webview under a private X server: what
// only shows in this engine (how it loads and decodes images, how it draws native controls).
// The host answers every command with null, as a host with nothing to report would.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "memory_trend.hpp"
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

// The web process's memory at rest, in MB: the whole of what it has written, the part in the heaps
// glibc gives its threads, and the rest.
struct RestMemory {
  double whole = 0, page = 0, thread_heaps = 0;
};
RestMemory rest_memory(const testing::PrivateMemory& memory) {
  return {memory.dirty_kb / 1024.0, (memory.dirty_kb - memory.thread_heaps_kb) / 1024.0,
          memory.thread_heaps_kb / 1024.0};
}

struct OpeningsMemory {
  std::vector<testing::RestLevel> whole, page, thread_heaps;
  testing::Trend page_trend{}, thread_heaps_trend{};
};

// Memory outside the threads' heaps (the page's script and document, WebKit's own allocator, the
// main thread's heap) comes back to one level at rest within 1 to 2 MB once the page has
// collected, however loaded the machine: what an opening keeps shows there.
constexpr testing::TrendBounds kPageBounds{.window = 4, .mb_per_opening = 0.1, .max_openings = 400};
// The threads' heaps hold the painting's large buffers, as many as the last openings left: at rest
// they stood anywhere between 27 and 60 MB from one batch to the next, and on a loaded machine
// stepped up by 26 MB in one batch and stayed there. Only buffers kept with every opening by the
// half megabyte and more are told from that.
constexpr testing::TrendBounds kThreadHeapBounds{.window = 4, .mb_per_opening = 0.25, .max_openings = 400};

// The real interface in a shown notch window, its panel open (the host reports the hover).
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    auto created = Shell::create({.web_data_dir = data.path() / "webview",
                                  .web_extensions_dir = QUORVEL_TEST_PAGE_EXTENSION_DIR,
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

  // Opening and closing the panel again and again, with the web process's memory measured at rest
  // after each batch of openings.
  static constexpr int kWarmOpenings = 120;
  static constexpr int kBatchOpenings = 40;

  void open_and_close(int times) {
    for (int i = 0; i < times && !HasFatalFailure(); ++i) {
      hover(true);
      testing::pump_for(std::chrono::milliseconds(500));  // the panel grows and paints
      hover(false);
      testing::pump_for(std::chrono::milliseconds(300));
    }
  }

  // The web process's memory once the closed panel has rested. Right after a closing it still
  // holds the buffers of openings in flight, and on a loaded machine that came and went by up to
  // 30 MB between one batch of openings and the next; and the page's garbage, 0 to 25 MB, stays
  // until the engine next collects, which at rest it does not. So the page collects first, and the
  // least is taken over two of the allocators' trim periods with the panel closed, by which time
  // the free pages the painting threads and the collection left have gone back to the system.
  RestMemory at_rest() {
    testing::pump_for(std::chrono::milliseconds(500));
    const Status collected = testing::collect_page_garbage(*shell);
    EXPECT_TRUE(collected) << collected.error();
    RestMemory least = rest_memory(testing::web_process_memory());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2 * kHeapTrimPeriodSeconds + 2);
    while (std::chrono::steady_clock::now() < until) {
      testing::pump_for(std::chrono::milliseconds(500));
      const RestMemory now = rest_memory(testing::web_process_memory());
      least = {std::min(least.whole, now.whole), std::min(least.page, now.page),
               std::min(least.thread_heaps, now.thread_heaps)};
    }
    return least;
  }

  // Warms up, then opens batch after batch, measuring at rest after each, until the trends of both
  // parts of the web process's memory are judged.
  OpeningsMemory open_until_judged() {
    OpeningsMemory out;
    auto measure = [&](int openings) {
      const RestMemory rest = at_rest();
      out.whole.push_back({openings, rest.whole});
      out.page.push_back({openings, rest.page});
      out.thread_heaps.push_back({openings, rest.thread_heaps});
      std::printf("after %d openings the web process holds %.1f MB at rest: %.1f MB in its threads' heaps, %.1f MB "
                  "besides\n", openings, rest.whole, rest.thread_heaps, rest.page);
      std::fflush(stdout);
    };
    int openings = kWarmOpenings;
    open_and_close(openings);
    measure(openings);
    while (!HasFatalFailure()) {
      out.page_trend = testing::judge_trend(out.page, kPageBounds);
      out.thread_heaps_trend = testing::judge_trend(out.thread_heaps, kThreadHeapBounds);
      if (out.page_trend != testing::Trend::needs_more && out.thread_heaps_trend != testing::Trend::needs_more) break;
      open_and_close(kBatchOpenings);
      measure(openings += kBatchOpenings);
    }
    return out;
  }

  // Has the page keep `mb` of written memory each time the panel opens, as a leak would: a test of
  // the check itself.
  void keep_with_every_opening(double mb) {
    ASSERT_TRUE(run_js(*shell, "const kept = []; let open = false;"
                               "window.__QUORVEL__.listen('notch-hover', (on) => {"
                               "  if (on === true && !open) kept.push(new Uint8Array(" +
                                   std::to_string(static_cast<long>(mb * 1024 * 1024)) + ").fill(1));"
                               "  open = on === true;"
                               "});"
                               "window.keptByOpenings = kept; return 1;"));
  }

  static std::string described(const std::vector<testing::RestLevel>& levels, const testing::TrendBounds& bounds) {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed;
    for (const auto& level : levels)
      out << (&level == levels.data() ? "" : ", ") << level.mb << " MB after " << level.openings;
    out << " openings; " << std::setprecision(3) << testing::growth_per_opening(levels, bounds.window)
        << " MB per opening over the last " << bounds.window - 1 << " batches";
    return out.str();
  }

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
  const OpeningsMemory memory = open_until_judged();
  RecordProperty("web_process_mb_at_rest", described(memory.whole, kPageBounds));
  // Each opening used to keep about 0.4 MB. A level that steps up late (by 26 MB once, on a loaded
  // machine, between 120 and 240 openings) and then holds is no growth.
  EXPECT_EQ(memory.page_trend, testing::Trend::flat)
      << "the web process's memory outside its threads' heaps still grows: "
      << described(memory.page, kPageBounds);
  EXPECT_EQ(memory.thread_heaps_trend, testing::Trend::flat)
      << "the web process's threads' heaps still grow: " << described(memory.thread_heaps, kThreadHeapBounds);
  // With its layers painted through Mesa's software GL the web process held 180 to 200 MB at every
  // rest; painted on the CPU, 105 to 125, and once (beside the whole end-to-end suite) 151 at one
  // rest (all before the page collected its garbage first, which takes up to 25 MB off; since,
  // 90 to 110). So the least of the rests tells the two apart.
  double least = memory.whole.front().mb;
  for (const auto& level : memory.whole) least = std::min(least, level.mb);
  EXPECT_LT(least, 150) << "the web process holds " << described(memory.whole, kPageBounds);
}

// The check above fails on a page whose openings keep memory. Slow (it opens the panel as often as
// the check allows), so run by hand: --gtest_also_run_disabled_tests --gtest_filter='*KeepsMemory*'
TEST_F(InterfaceTest, DISABLED_AnOpeningThatKeepsMemoryIsSeenGrowing) {
  keep_with_every_opening(0.2);
  const OpeningsMemory memory = open_until_judged();
  RecordProperty("web_process_mb_at_rest", described(memory.whole, kPageBounds));
  EXPECT_EQ(memory.page_trend, testing::Trend::growing) << described(memory.page, kPageBounds);
  EXPECT_EQ(js(*shell, "return window.keptByOpenings.length;"), memory.page.back().openings)
      << "each opening kept memory once";
}

}  // namespace
}  // namespace quorvel
