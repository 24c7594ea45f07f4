// The floor of the notch's idle cost: a bare WebKitGTK window showing a static pill, set up the
// way the shell sets up its own (transparent 860 x 680 window above the others, composited with
// its layers painted on the CPU, document-viewer cache model, the same allocator setting in both
// processes). --gpu-painting paints the layers through Mesa's software GL, as the shell did
// before. bench/idle_probe.py runs it beside the real program.
// With --panel the pill opens into a static panel of the open notch's size (860 x 628) while the
// pointer rests on it and closes when the pointer leaves, so what opening and closing costs the
// web engine itself can be told apart from what the program's page adds.
//
// usage: quorvel-floor [X Y] [--panel] [--gpu-painting]   (the window's top left corner, 0 0 by default)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/allocator_tuning.hpp"

namespace {

constexpr int kWidth = 860;
constexpr int kHeight = 680;

// The collapsed pill with a fixed clock reading: nothing on the page ever changes.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
.stage { position: fixed; inset: 0; display: flex; justify-content: center; align-items: flex-start; }
.notch { min-width: 264px; height: 40px; border-radius: 999px; background: rgb(10, 10, 10); color: #fff;
         display: flex; align-items: center; justify-content: center; gap: 10px;
         font: 600 14px system-ui, sans-serif; }
.dim { opacity: .55; font-weight: 400; }
</style></head><body><div class="stage"><div class="notch"><span>12:00</span><span class="dim">&#8595;0 B/s &#8593;0 B/s</span></div></div></body></html>)";

// The same pill, which opens into a static panel while the pointer rests on it: a title bar, six
// cards and a row of tool buttons, as dense as the program's Home page; none of it changes.
constexpr const char* kPanelPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
.stage { position: fixed; inset: 0; display: flex; justify-content: center; align-items: flex-start; }
.notch { width: 264px; height: 40px; border-radius: 999px; background: rgb(10, 10, 10); color: #fff;
         font: 13px system-ui, sans-serif; overflow: hidden; }
.pill { height: 40px; display: flex; align-items: center; justify-content: center; gap: 10px; font-weight: 600; }
.dim { opacity: .55; font-weight: 400; }
.panel { display: none; padding: 14px 20px; }
.notch.open { width: 860px; height: 628px; border-radius: 26px; }
.notch.open .pill { display: none; }
.notch.open .panel { display: block; }
.bar { display: flex; justify-content: space-between; font-weight: 600; font-size: 15px; margin-bottom: 14px; }
.cards { display: grid; grid-template-columns: 1fr 1fr; gap: 8px; }
.card { background: #141414; border: 1px solid rgba(255, 255, 255, .14); border-radius: 14px; padding: 12px; height: 72px; }
.card b { display: block; font-size: 22px; margin: 4px 0; }
.tray { display: flex; justify-content: center; gap: 14px; margin-top: 150px; }
.tray span { width: 28px; height: 28px; border-radius: 8px; background: #1c1c1c; }
</style></head><body><div class="stage"><div class="notch" id="notch">
<div class="pill"><span>12:00</span><span class="dim">&#8595;0 B/s &#8593;0 B/s</span></div>
<div class="panel"><div class="bar"><span>Home</span><span class="dim">&#8595;0 &#8593;0</span></div>
<div class="cards">
<div class="card"><span class="dim">Weather</span><b>--</b><span class="dim">Unavailable</span></div>
<div class="card"><span class="dim">Now playing</span><b>Nothing playing</b><span class="dim">Play something to see it here</span></div>
<div class="card"><span class="dim">System</span><b>12%</b><span class="dim">CPU &#183; 34% memory</span></div>
<div class="card"><span class="dim">Up next</span><b>Free</b><span class="dim">No more events today</span></div>
<div class="card"><span class="dim">Notifications</span><b>0</b><span class="dim">All caught up</span></div>
<div class="card"><span class="dim">Focus</span><b>25:00</b><span class="dim">Tap to start a session</span></div>
</div>
<div class="tray"><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span><span></span></div>
</div></div></div>
<script>
const notch = document.getElementById('notch');
notch.addEventListener('mouseenter', () => notch.classList.add('open'));
notch.addEventListener('mouseleave', () => notch.classList.remove('open'));
</script></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  bool panel = false;
  bool gpu_painting = false;
  int left = 0, top = 0, numbers = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--panel") == 0) {
      panel = true;
    } else if (std::strcmp(argv[i], "--gpu-painting") == 0) {
      gpu_painting = true;
    } else if (numbers < 2) {
      (numbers++ == 0 ? left : top) = std::atoi(argv[i]);
    }
  }
  if (!gpu_painting) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  quorvel::relax_allocator_scavenger();

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // The page library beside the floor, as the shell finds its own (a copy set aside for a
  // comparison keeps its own), else the one built with it.
  static std::string extensions = QUORVEL_PAGE_EXTENSION_DIR;
  std::error_code ec;
  const auto beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "web-extensions";
  if (!ec && std::filesystem::is_directory(beside, ec)) extensions = beside.string();
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, extensions.c_str());
                   }),
                   nullptr);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, "Quorvel floor");
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_keep_above(win, TRUE);
  gtk_window_set_skip_taskbar_hint(win, TRUE);
  gtk_window_set_skip_pager_hint(win, TRUE);
  gtk_window_set_focus_on_map(win, FALSE);
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = kWidth;
  geometry.min_height = geometry.max_height = kHeight;
  gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_default_size(win, kWidth, kHeight);
  gtk_window_move(win, left, top);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_html(view, panel ? kPanelPage : kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
