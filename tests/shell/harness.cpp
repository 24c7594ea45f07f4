/*
 * Test helpers that drive a Shell's web view by turning the GLib main loop until a condition holds
 * or a deadline passes. pump_until is the one waiting primitive: load_page, run_js and
 * collect_page_garbage each start an asynchronous WebKit call whose callback sets a flag, then
 * pump until the flag is set. The two script and message calls keep their state on the heap so
 * that a late callback still finds it. started_processes scans /proc for this process's children,
 * and web_process_memory sums private memory over the web processes among them.
 */
#include "harness.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/gtk_handles.hpp"

namespace quorvel::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source so a blocking iteration wakes up to look at the deadline.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Answers the look that ended the wait: asked once more, a state that held for a moment (a window
  // the window manager is still taking in, say) could read as never reached.
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    // With may_block TRUE this can sleep until some source fires; the 10 ms tick bounds that
    // sleep, so the deadline is checked at least that often.
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  g_source_remove(tick);
  return met;
}

void pump_for(std::chrono::milliseconds span) {
  auto deadline = std::chrono::steady_clock::now() + span;
  // The condition is the deadline itself; the extra second on the timeout only keeps pump_until's
  // own limit from ending the wait first.
  pump_until([&] { return std::chrono::steady_clock::now() >= deadline; }, span + std::chrono::seconds(1));
}

Status load_page(Shell& shell, const std::string& path) {
  WebKitWebView* view = shell_web_view(shell);
  if (!view) return fail("no web view");
  bool finished = false;
  // Connected before the load starts so the finish event cannot be missed. Because the flag is a
  // stack local, the handler is disconnected below on both the success and the timeout path.
  gulong id = g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                 if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                               }),
                               &finished);
  std::string uri = "quorvel://app" + path;
  webkit_web_view_load_uri(view, uri.c_str());
  bool ok = pump_until([&] { return finished; });
  g_signal_handler_disconnect(view, id);
  if (!ok) return fail("page did not load: " + uri);
  return {};
}

namespace {

struct Pending {
  bool done = false;
  Result<std::string> out = fail("pending");
};

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    pending->out = fail(error->message);
    g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    pending->out = std::string(text ? text : "");
    g_free(text);
    g_object_unref(value);
  }
  pending->done = true;
}

}  // namespace

Result<std::string> run_js(Shell& shell, const std::string& body) {
  WebKitWebView* view = shell_web_view(shell);
  if (!view) return fail("no web view");
  std::string wrapped = "const result = await (async () => {\n" + body + "\n})();\nreturn JSON.stringify(result) ?? 'undefined';";
  // Heap-held: after a timeout the callback may still come, and must find it.
  auto* pending = new Pending;
  webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_js_done, pending);
  if (!pump_until([&] { return pending->done; })) return fail("script timed out");
  Result<std::string> out = std::move(pending->out);
  delete pending;
  return out;
}

Status collect_page_garbage(Shell& shell) {
  WebKitWebView* view = shell_web_view(shell);
  if (!view) return fail("no web view");
  struct Pending {
    bool done = false;
    Status out = fail("pending");
  };
  // Heap-held: after a timeout the reply may still come, and must find it.
  auto* pending = new Pending;
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new("collect-garbage", nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!reply) {
          p->out = fail(std::string("the page did not collect: ") + (error ? error->message : "no reply"));
          if (error) g_error_free(error);
        } else {
          // Only a boolean true parameter counts as success; a missing or differently typed
          // parameter is taken to mean that the page library is absent.
          GVariant* loaded = webkit_user_message_get_parameters(reply);
          if (!loaded || !g_variant_is_of_type(loaded, G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(loaded))
            p->out = fail("the page collected without the program's page library");
          else
            p->out = Status{};
          g_object_unref(reply);
        }
        p->done = true;
      },
      pending);
  if (!pump_until([&] { return pending->done; })) return fail("the page did not answer the collection");
  Status out = std::move(pending->out);
  delete pending;
  return out;
}

std::vector<pid_t> started_processes(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the last
    // ')' ends it. The state and the parent pid follow after ") ".
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && text.substr(open + 1, close - open - 1).starts_with(name))
      found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return found;
}

PrivateMemory web_process_memory() {
  PrivateMemory out;
  // The kernel keeps at most 15 characters of a command name, so the web process is matched by its
  // truncated name.
  for (pid_t pid : started_processes("WebKitWebProces")) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    const PrivateMemory one = private_memory_from_smaps(smaps);
    out.dirty_kb += one.dirty_kb;
    out.thread_heaps_kb += one.thread_heaps_kb;
  }
  return out;
}

}  // namespace quorvel::testing
