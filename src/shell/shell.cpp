#include "shell/shell.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "common/files.hpp"
#include "common/own_environment.hpp"
#include "shell/allocator_tuning.hpp"
#include "shell/bridge.hpp"
#include "shell/glib_event_loop.hpp"
#include "shell/gtk_handles.hpp"
#include "shell/gtk_notch_window.hpp"
#include "shell/gtk_theme.hpp"
#include "shell/page_restarts.hpp"
#include "shell/web_downloads.hpp"
#include "shell/whole_window_paint.hpp"
#include "shell/window_hints.hpp"

namespace quorvel {

namespace {

std::filesystem::path default_web_extensions_dir() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::filesystem::path dir = program.parent_path() / "web-extensions";
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

// Set when the web context starts its web process, which loads the libraries found there.
void on_initialize_web_extensions(WebKitWebContext* context, gpointer dir) {
  webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(dir));
}

constexpr const char* kScheme = "quorvel";
constexpr std::string_view kAppOrigin = "quorvel://app";
constexpr const char* kStartUrl = "quorvel://app/index.html";
constexpr int kWidth = 860;
constexpr int kHeight = 680;

bool is_app_url(std::string_view uri) {
  return uri == kAppOrigin || (uri.substr(0, kAppOrigin.size()) == kAppOrigin && uri.size() > kAppOrigin.size() &&
                               uri[kAppOrigin.size()] == '/');
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with_asset(WebKitURISchemeRequest* request, const EmbeddedAsset& asset,
                       std::shared_ptr<const std::string> body) {
  if (!body) return finish_not_found(request);
  // WebKit reads the stream after this returns; the bytes stay shared with any other request of
  // the same asset until the last one is read.
  auto* holder = new std::shared_ptr<const std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
      holder);
  gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);

  std::string mime(mime_type_for(asset.path));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  if (mime == "text/html") {
    std::string csp(content_security_policy());
    soup_message_headers_replace(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// What the app origin serves: the embedded assets, and the long replies the bridge holds for the
// page until it fetches them.
struct AppScheme {
  const AssetTable* assets = nullptr;
  std::weak_ptr<Bridge> bridge;
};

// A part of a held reply ("TOKEN/N"): served from where the reply lies, which goes with its last part.
void serve_held_reply(WebKitURISchemeRequest* request, const AppScheme& scheme, std::string_view part) {
  const auto slash = part.find('/');
  std::size_t index = 0;
  const char* digits = slash == std::string_view::npos ? nullptr : part.data() + slash + 1;
  const bool numbered = digits && std::from_chars(digits, part.data() + part.size(), index).ptr == part.data() + part.size() &&
                        digits != part.data() + part.size();
  const auto bridge = scheme.bridge.lock();
  GBytes* bytes = numbered && bridge ? bridge->take_reply_part(part.substr(0, slash), index) : nullptr;
  if (!bytes) return finish_not_found(request);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", "application/octet-stream");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers every request of the app origin from the asset table (or a held reply). The bytes are
// unpacked on a worker thread: the largest assets (the emoji sheet, the model runtime) take a good
// part of a second on a busy machine, which the main thread must not wait for.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const AppScheme*>(data);
  const auto& table = *scheme.assets;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_url(uri)) return finish_not_found(request);

  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* decoded = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
  std::string path = decoded ? decoded : (raw_path ? raw_path : "");
  g_free(decoded);
  if (path.starts_with(kHeldReplyPath)) return serve_held_reply(request, scheme, path.substr(kHeldReplyPath.size()));

  const EmbeddedAsset* asset = lookup_asset(table, path);
  if (!asset) return finish_not_found(request);

  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer req) {
        auto* pending = static_cast<WebKitURISchemeRequest*>(req);
        auto* served = static_cast<const EmbeddedAsset*>(g_task_get_task_data(G_TASK(result)));
        auto* body = static_cast<std::shared_ptr<const std::string>*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        finish_with_asset(pending, *served, body ? std::move(*body) : nullptr);
        delete body;
        g_object_unref(pending);
      },
      g_object_ref(request));
  g_task_set_task_data(task, const_cast<EmbeddedAsset*>(asset), nullptr);
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer wanted, GCancellable*) {
    auto body = unpack_asset_shared(*static_cast<const EmbeddedAsset*>(wanted));
    g_task_return_pointer(t, new std::shared_ptr<const std::string>(std::move(body)),
                          [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); });
  });
  g_object_unref(task);
}

// The page stays on the app origin: other navigations and new windows are refused. The page's own
// downloads (its blob: and data: links) are let through as downloads, never as navigations.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string_view uri = req ? webkit_uri_request_get_uri(req) : "";
    const char* page = webkit_web_view_get_uri(view);
    if (page && is_app_url(page) && is_page_download(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // about:blank and about:srcdoc frames inherit the origin that made them.
    if (is_app_url(uri) || uri == "about:blank" || uri == "about:srcdoc") {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

// window.open never makes a window: the app page's address goes to the link opener, which takes it
// as open_url does (web links to the default browser, everything else refused).
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer opener) {
  const auto& open = *static_cast<const LinkOpener*>(opener);
  const char* page = webkit_web_view_get_uri(view);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (open && page && is_app_url(page) && uri) (void)open(uri);
  return nullptr;
}

// The camera is granted to the app's own page without a prompt; every other request keeps
// WebKit's default handling.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_url(uri) && webkit_user_media_permission_is_for_video_device(media) &&
      !webkit_user_media_permission_is_for_audio_device(media)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;
}

void make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
}

// Shared with a posted quit, which may run after the Shell is gone.
struct ExitState {
  GMainLoop* main_loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<int> code{0};
  std::atomic<bool> requested{false};
  ~ExitState() { g_main_loop_unref(main_loop); }
};

}  // namespace

struct Shell::Impl {
  const AssetTable* assets = nullptr;
  AppScheme* scheme = nullptr;  // owned by the web context, which may outlive this
  std::shared_ptr<GlibEventLoop> loop;
  GtkWidget* window = nullptr;  // weak: GTK owns toplevels
  WebKitWebView* view = nullptr;  // weak: the window owns it
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<GtkNotchWindow> notch;
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<EventSink> events;
  LinkOpener link_opener;
  gulong create_handler = 0;
  SetupStep setup;
  PageLostHandler page_lost;
  PageRestarts restarts{std::chrono::steady_clock::now()};
  guint reload_timer = 0;
  gulong terminated_handler = 0;
  std::shared_ptr<ExitState> exit = std::make_shared<ExitState>();
  bool ran = false;

  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  void load_page() {
    if (view) webkit_web_view_load_uri(view, kStartUrl);
  }

  ~Impl() {
    if (reload_timer) g_source_remove(reload_timer);
    loop->close();
    bridge.reset();
    notch.reset();
    if (window) {
      g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
      gtk_widget_destroy(window);
    }
    if (view) {
      g_signal_handler_disconnect(view, create_handler);  // it points into this
      g_signal_handler_disconnect(view, terminated_handler);
      g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }
};

void Shell::Impl::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  const auto wait = restarts.on_end(std::chrono::steady_clock::now());
  const long seconds = static_cast<long>(std::chrono::ceil<std::chrono::seconds>(wait).count());
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  if (seconds > 0)
    std::fprintf(stderr, "Quorvel: the page's web process %s; loading the page again in %ld s\n", why, seconds);
  else
    std::fprintf(stderr, "Quorvel: the page's web process %s; loading the page again\n", why);
  std::fflush(stderr);
  if (page_lost) page_lost();
  if (reload_timer) g_source_remove(reload_timer);
  reload_timer = 0;
  if (seconds <= 0) return load_page();
  reload_timer = g_timeout_add_seconds(
      static_cast<guint>(seconds),
      [](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->reload_timer = 0;
        impl->load_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

Result<std::unique_ptr<Shell>> Shell::create(ShellOptions options) {
  // WebKit paints the page's layers with Skia on the CPU and only composites them through GL. Its
  // GPU painting runs on Mesa's software renderer here, whose caches and buffer pools cost the web
  // process about 30 MB more at rest and 90 MB more once the panel has opened a few dozen times,
  // for no gain without a GPU. The web process reads this as it starts, so it is set before any;
  // programs started for the user do not inherit it.
  set_own_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Mesa's software renderer composites those layers with a rasterizer thread per core, each with
  // its own bins and buffers: on an 8-core machine the web process held some 45 MB more at rest
  // after a few dozen openings than with the rasterizing done on the compositing thread itself,
  // and the figure followed the machine's core count. One window of this size needs no more.
  set_own_variable("LP_NUM_THREADS", "0");
  // The window port speaks X11 (input shapes, window ids).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("Cannot open the display") + (display ? std::string(" ") + display : std::string()) +
                ": the notch needs an X11 session.");
  }

  relax_allocator_scavenger();
  return_freed_heap_pages();
  prefer_dark_theme();

  auto impl = std::make_unique<Impl>();
  impl->assets = options.assets ? options.assets : &embedded_ui_assets();
  impl->loop = std::make_shared<GlibEventLoop>();

  // Local storage and caches persist across runs in the data folder.
  std::filesystem::path web_dir = options.web_data_dir.empty() ? data_dir() / "webview" : options.web_data_dir;
  make_private_dir(web_dir);
  std::string data_path = (web_dir / "data").string();
  std::string cache_path = (web_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_path.c_str(), "base-cache-directory", cache_path.c_str(), nullptr);
  impl->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  // One local page: no page cache or large memory cache is of use.
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::filesystem::path extensions =
      options.web_extensions_dir.empty() ? default_web_extensions_dir() : options.web_extensions_dir;
  if (!extensions.empty()) {
    g_signal_connect_data(impl->context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                          g_strdup(extensions.c_str()), [](gpointer dir, GClosure*) { g_free(dir); },
                          GConnectFlags{});
  }
  impl->scheme = new AppScheme{impl->assets, {}};
  webkit_web_context_register_uri_scheme(impl->context, kScheme, serve_asset, impl->scheme,
                                         [](gpointer scheme) { delete static_cast<AppScheme*>(scheme); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  impl->content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  // Composited rendering. This WebKit's lighter non-composited path keeps a copy of the view into
  // which it blends each partial update instead of copying it, so on a transparent view whatever
  // was drawn stays until WebKit happens to drop that copy: the closed panel stayed on screen under
  // a compositor, and earlier pages showed through a translucent panel. Composited costs the web
  // process more memory at rest (about 60 MB with Mesa's software renderer), but only it draws this
  // window right (its layers are painted on the CPU, see above). The camera preview needs media
  // streams.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // The page's window.open comes after it awaited a host call, when the click no longer counts; no
  // window is ever made, the address only goes to the link opener (on_create).
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", impl->content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_add_weak_pointer(G_OBJECT(impl->view), reinterpret_cast<gpointer*>(&impl->view));
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(impl->view, &clear);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // No second window, ever.
  impl->create_handler = g_signal_connect(impl->view, "create", G_CALLBACK(on_create), &impl->link_opener);
  g_signal_connect(impl->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // A page whose web process ended shows nothing and answers nothing: it is loaded again.
  impl->terminated_handler =
      g_signal_connect(impl->view, "web-process-terminated",
                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<Impl*>(self)->on_web_process_terminated(reason);
                       }),
                       impl.get());

  impl->bridge = Bridge::create(impl->view, impl->content, impl->loop);
  impl->scheme->bridge = impl->bridge;
  impl->events = impl->bridge->events();
  watch_downloads(impl->context, impl->view, {.folder = options.download_dir, .events = impl->events});

  // The window "notch": transparent, a tool window that the window manager never focuses (see
  // window_hints.hpp), hidden until the setup step places and shows it.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&impl->window));
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, "Quorvel");
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_move(win, 0, 0);
  gtk_window_set_default_size(win, kWidth, kHeight);
  lock_size(win, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl->view));
  gtk_widget_show(GTK_WIDGET(impl->view));
  gtk_widget_realize(window);  // a native handle exists before the window is first shown
  paint_whole_window(window);
  mark_tool_window(win);
  take_keyboard_on_press(win, GTK_WIDGET(impl->view));
  keep_on_every_workspace(win);
  impl->notch = std::make_shared<GtkNotchWindow>(win);

  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

std::shared_ptr<EventLoop> Shell::event_loop() const { return impl_->loop; }
std::shared_ptr<EventSink> Shell::events() const { return impl_->events; }

std::shared_ptr<NotchWindow> Shell::notch_window() const {
  if (!impl_->notch || !impl_->notch->alive()) return nullptr;
  return impl_->notch;
}

void Shell::set_command_handler(CommandHandler handler) { impl_->bridge->set_handler(std::move(handler)); }

void Shell::set_setup(SetupStep step) { impl_->setup = std::move(step); }

void Shell::set_link_opener(LinkOpener opener) { impl_->link_opener = std::move(opener); }

void Shell::set_page_lost(PageLostHandler lost) { impl_->page_lost = std::move(lost); }

void Shell::set_keyboard_press(std::function<bool(std::uint32_t time)> takes) {
  if (impl_->window) set_press_rule(GTK_WINDOW(impl_->window), std::move(takes));
}

void Shell::set_listen_handler(ListenHandler listening) { impl_->bridge->set_listen_handler(std::move(listening)); }

Result<int> Shell::run() {
  if (impl_->ran) return fail("The shell has already run.");
  impl_->ran = true;
  // The page starts loading now; none of its calls is served before the setup step has returned,
  // because they are handled by this thread's loop, which is not running yet.
  impl_->restarts = PageRestarts(std::chrono::steady_clock::now());
  impl_->load_page();
  if (impl_->setup) {
    Status status = impl_->setup();
    if (!status) {
      impl_->loop->close();
      return fail(status.error());
    }
  }
  if (!impl_->exit->requested.load()) g_main_loop_run(impl_->exit->main_loop);
  impl_->loop->close();
  return impl_->exit->code.load();
}

bool Shell::request_exit(int code) {
  // Posted rather than quitting directly: a quit that arrives before the loop has started would
  // otherwise be lost.
  return impl_->loop->post([exit = impl_->exit, code] {
    exit->code.store(code);
    exit->requested.store(true);
    g_main_loop_quit(exit->main_loop);
  });
}

struct ShellAccess {
  static const Shell::Impl& impl(const Shell& shell) { return *shell.impl_; }
};

GtkWindow* shell_gtk_window(const Shell& shell) {
  GtkWidget* window = ShellAccess::impl(shell).window;
  return window ? GTK_WINDOW(window) : nullptr;
}
WebKitWebView* shell_web_view(const Shell& shell) { return ShellAccess::impl(shell).view; }

}  // namespace quorvel
