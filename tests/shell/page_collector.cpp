// Loaded into the page's web process by the memory checks, in place of the program's page library,
// which it loads first so that the process runs as the program's does. On the "collect-garbage"
// message it runs a full JavaScript garbage collection in the page and answers once it is done, with
// whether the program's library is loaded: memory at rest then counts what the page still holds,
// not the garbage of its last openings, which is 0 to 25 MB depending on when the engine last
// collected.
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

// Exported by JavaScriptCore; declared only in its private headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

bool page_library_loaded = false;

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "collect-garbage") != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) JSSynchronousGarbageCollectForDebugging(context);
  webkit_user_message_send_reply(
      message, webkit_user_message_new("collect-garbage", g_variant_new_boolean(context && page_library_loaded)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  const char* path = QUORVEL_PAGE_EXTENSION_DIR "/libquorvel-page.so";
  if (void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    using Initialize = void (*)(WebKitWebExtension*);
    if (auto initialize = reinterpret_cast<Initialize>(dlsym(library, "webkit_web_extension_initialize"))) {
      initialize(extension);
      page_library_loaded = true;
    }
  }
  if (!page_library_loaded) std::fprintf(stderr, "page collector: %s did not load: %s\n", path, dlerror());
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
