#include "shell/web_downloads.hpp"

#include <pthread.h>
#include <stdlib.h>

#include <string>
#include <system_error>
#include <thread>

#include "common/files.hpp"
#include "downloads/download_folder.hpp"
#include "downloads/save_download.hpp"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPageBlobPrefix = "blob:quorvel://app/";

struct Watch {
  WebKitWebView* view;  // weak: nulled when the view goes
  DownloadSettings settings;
};

// One download of the page, kept on the WebKitDownload until it is gone. It is answered exactly
// once: by its end here, by the save it is handed to, or, failing both, when it is dropped.
struct PageDownload {
  DownloadSettings settings;
  std::string url;        // the address the page asked for: its key for the answer
  fs::path staging;       // a private folder WebKit writes the data into
  std::string requested;  // the name the page gave, as WebKit hands it over
  std::string name;       // the page's name, made safe
  std::string failure;    // why it cannot be saved; empty while it can
  bool answered = false;  // told, or handed to the save that will tell
};

// Every answer carries the download's address, which the page made and which tells its downloads
// apart even when two have the same name, and the name the page gave (empty when WebKit failed
// before it asked where to save, so never learnt it).
void emit_failure(const DownloadSettings& settings, const std::string& url, const std::string& requested,
                  const std::string& shown, const std::string& reason) {
  if (!settings.events) return;
  Json payload;
  payload["url"] = url;
  payload["name"] = requested;
  payload["message"] = "Couldn't save " + (shown.empty() ? std::string("the download") : shown) + ": " + reason + ".";
  (void)settings.events->emit("download-failed", payload);
}

void notify_failure(PageDownload& download, const std::string& reason) {
  download.answered = true;
  emit_failure(download.settings, download.url, download.requested, download.name, reason);
}

void notify_saved(const PageDownload& download, const fs::path& saved) {
  if (!download.settings.events) return;
  Json payload;
  payload["url"] = download.url;
  payload["name"] = download.requested;
  payload["savedName"] = saved.filename().string();
  (void)download.settings.events->emit("download-saved", payload);
}

void remove_staging(const fs::path& staging) {
  std::error_code ec;
  if (!staging.empty()) fs::remove_all(staging, ec);
}

Result<fs::path> make_staging() {
  auto temp = private_temp_dir();
  if (!temp) return fail(temp.error());
  std::string pattern = (*temp / "download-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("no temporary folder for the download");
  return fs::path(pattern);
}

// Off the main thread: the download folder may be a slow or network disk.
void save_in_background(PageDownload done) {
  std::thread([done = std::move(done)]() mutable {
    pthread_setname_np(pthread_self(), "download");
    Result<fs::path> folder = done.settings.folder.empty() ? download_folder(process_download_folder_env())
                                                           : Result<fs::path>(done.settings.folder);
    Result<fs::path> saved = folder ? save_download(*folder, done.name, done.staging / "data")
                                    : Result<fs::path>(fail(folder.error()));
    remove_staging(done.staging);
    if (saved)
      notify_saved(done, *saved);
    else
      notify_failure(done, saved.error());
  }).detach();
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto* state = static_cast<PageDownload*>(data);
  state->requested = suggested ? suggested : "";
  state->name = safe_download_name(state->requested);
  auto staging = make_staging();
  if (!staging) {
    state->failure = staging.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  state->staging = *staging;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, (state->staging / "data").c_str());
  return TRUE;
}

// WebKit may fail before it asks for a destination (an object URL already revoked), with an empty
// message.
void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<PageDownload*>(data);
  if (state->failure.empty())
    state->failure = error && error->message && *error->message ? error->message : "the download failed";
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<PageDownload*>(data);
  if (state->answered) return;
  if (state->failure.empty() && state->staging.empty()) state->failure = "the download did not complete";
  if (!state->failure.empty()) {
    remove_staging(state->staging);
    state->staging.clear();
    notify_failure(*state, state->failure);
    return;
  }
  save_in_background(*state);
  state->staging.clear();  // the save removes it
  state->answered = true;  // and tells the page
}

// A download WebKit drops without finishing it (its web or network process went away) still gets
// its answer, so the page never waits for one that cannot come.
void drop_page_download(gpointer data) {
  auto* state = static_cast<PageDownload*>(data);
  if (!state->answered) {
    remove_staging(state->staging);
    notify_failure(*state, state->failure.empty() ? "the download was interrupted" : state->failure);
  }
  delete state;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const bool of_the_page = watch->view && webkit_download_get_web_view(download) == watch->view;
  if (!of_the_page || !uri || !is_page_download(uri)) {
    webkit_download_cancel(download);
    // The page hears of a refusal too, so nothing it started waits for an answer.
    if (of_the_page) emit_failure(watch->settings, uri ? uri : "", "", "", "only the app's own files are saved");
    return;
  }
  auto* state = new PageDownload{.settings = watch->settings, .url = uri};
  g_object_set_data_full(G_OBJECT(download), "quorvel-page-download", state, drop_page_download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

bool is_page_download(std::string_view uri) {
  return (uri.starts_with(kPageBlobPrefix) && uri.size() > kPageBlobPrefix.size()) || uri.starts_with("data:");
}

void watch_downloads(WebKitWebContext* context, WebKitWebView* view, DownloadSettings settings) {
  auto* watch = new Watch{view, std::move(settings)};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watch->view));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), watch,
      [](gpointer p, GClosure*) {
        auto* w = static_cast<Watch*>(p);
        if (w->view) g_object_remove_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&w->view));
        delete w;
      },
      GConnectFlags{});
}

}  // namespace quorvel
