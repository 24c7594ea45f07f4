/*
 * Carries out desktop actions on Linux: it locks the session and suspends through logind on the
 * system bus, checks for and starts programs from the search path, opens the default text editor,
 * and shows a file in the file manager over the session bus. Every D-Bus action goes through
 * dbus_call, which makes one synchronous call with a timeout and reports only success or failure,
 * dropping any error text. lock_session first asks logind for this session's object path and then
 * calls Lock on that object. Each program started with start_program gets a detached thread that
 * reaps it when it ends.
 */
#include "platform/linux/shell_actions_linux.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "common/own_environment.hpp"
#include "platform/linux/detached_spawn.hpp"

namespace quorvel {
namespace {

// Each logind call may block for up to 5 seconds, and lock_session makes two of them, so it can
// take up to 10 seconds before it returns false.
constexpr int kLogindTimeoutMs = 5000;
constexpr int kFileManagerTimeoutMs = 3000;

// One D-Bus method call; true when it answered without an error.
bool dbus_call(GBusType bus_type, const char* name, const char* path, const char* iface, const char* method,
               GVariant* args, int timeout_ms, GVariant** reply_out = nullptr) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(bus_type, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    // The caller's args is normally a floating reference made by g_variant_new, which the call
    // would have consumed. Sinking and then releasing it here keeps that ownership the same when
    // no call is made.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, iface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
  g_object_unref(bus);
  // The error's text is dropped, so callers learn only true or false.
  if (error) g_error_free(error);
  if (!reply) return false;
  // When reply_out is given, the caller owns the reply and must unref it.
  if (reply_out) *reply_out = reply;
  else g_variant_unref(reply);
  return true;
}

// Our logind session: XDG_SESSION_ID when the login manager set it, else the session of this
// process.
std::string logind_session_path() {
  // An empty XDG_SESSION_ID counts as unset and falls back to GetSessionByPID.
  const char* id = std::getenv("XDG_SESSION_ID");
  GVariant* reply = nullptr;
  const bool ok = id && *id ? dbus_call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSession", g_variant_new("(s)", id),
                                        kLogindTimeoutMs, &reply)
                            : dbus_call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSessionByPID",
                                        g_variant_new("(u)", static_cast<guint32>(::getpid())), kLogindTimeoutMs,
                                        &reply);
  if (!ok) return {};
  std::string path;
  // An unexpected reply type leaves the path empty, and lock_session then fails without calling
  // Lock.
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
    const gchar* p = nullptr;
    // "&o" borrows the string from the reply, so it is copied into path before the reply is
    // released below.
    g_variant_get(reply, "(&o)", &p);
    path = p;
  }
  g_variant_unref(reply);
  return path;
}

class LinuxShellActions final : public ShellActions {
 public:
  bool lock_session() override {
    const std::string session = logind_session_path();
    if (session.empty()) return false;
    return dbus_call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", session.c_str(), "org.freedesktop.login1.Session",
                     "Lock", nullptr, kLogindTimeoutMs);
  }

  bool suspend() override {
    return dbus_call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "Suspend", g_variant_new("(b)", FALSE), kLogindTimeoutMs);
  }

  bool program_installed(std::string_view program) override {
    // The result is a newly allocated full path or null; only whether it is null matters here.
    gchar* found = g_find_program_in_path(std::string(program).c_str());
    const bool installed = found != nullptr;
    g_free(found);
    return installed;
  }

  bool start_program(std::string_view program, const std::vector<std::string>& args) override {
    std::vector<std::string> argv{std::string(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::optional<pid_t> started = linux_impl::spawn_detached(argv);
    if (!started) return false;
    const pid_t pid = *started;
    // The program runs as long as the user keeps it; reap it only when it ends.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }

  bool start_text_editor() override {
    // FALSE means the chosen handler does not have to accept URIs.
    GAppInfo* editor = g_app_info_get_default_for_type("text/plain", FALSE);
    if (!editor) return false;
    GError* error = nullptr;
    // Like every program started for the user: /dev/null for its streams, a session of its own
    // (GLib closes our other descriptors, and reaps the editor through an intermediate child), and
    // our environment without what we set for ourselves.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const std::string& name : own_variable_names()) g_app_launch_context_unsetenv(context, name.c_str());
    // Desktop-file apps go through launch_uris_as_manager so the spawn flags and
    // detach_child_setup apply. Any other GAppInfo kind is launched plainly with the same context.
    const bool started = G_IS_DESKTOP_APP_INFO(editor)
                             ? g_desktop_app_info_launch_uris_as_manager(
                                   G_DESKTOP_APP_INFO(editor), nullptr, context, G_SPAWN_SEARCH_PATH,
                                   linux_impl::detach_child_setup, nullptr, nullptr, nullptr, &error)
                             : g_app_info_launch(editor, nullptr, context, &error);
    if (error) g_error_free(error);
    g_object_unref(context);
    g_object_unref(editor);
    return started;
  }

  bool show_item_in_folder(std::string_view path) override {
    GFile* file = g_file_new_for_path(std::string(path).c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
    return dbus_call(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                     kFileManagerTimeoutMs);
  }
};

}  // namespace

std::shared_ptr<ShellActions> make_linux_shell_actions() { return std::make_shared<LinuxShellActions>(); }

}  // namespace quorvel
