// The floor of the notch's idle cost: a bare WebKitGTK window showing a static pill, set up the
// way the shell sets up its own (transparent 860 x 680 window above the others, software
// rendering, document-viewer cache model, the same allocator setting in both processes). bench/idle_probe.py runs it beside the real program.
//
// usage: quorvel-floor [X Y]   (the window's top left corner, 0 0 by default)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv) {
  const int left = argc > 2 ? std::atoi(argv[1]) : 0;
  const int top = argc > 2 ? std::atoi(argv[2]) : 0;
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  quorvel::relax_allocator_scavenger();

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, QUORVEL_PAGE_EXTENSION_DIR);
                   }),
                   nullptr);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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

  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
