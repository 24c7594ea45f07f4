#pragma once
// The webview's downloads. What the app's page starts itself (links to its own blob: objects, and
// data: links) is fetched by WebKit into a private temporary file, then saved into the user's
// download folder on a thread of its own; every other download is cancelled before it writes
// anything. Every download the page starts ends in exactly one answer, keyed by the download's
// address (the blob: or data: URL the page made): "download-saved" {url, name, savedName} names
// the file as saved (a clash gives "name (1).ext"), and "download-failed" {url, name, message}
// holds the sentence to show, also for a download refused or dropped before WebKit asked where to
// save it (then `name` is empty). `name` is the name the page gave. Main thread.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/events.hpp"

namespace quorvel {

// Whether a navigation of the app's page to `uri` is one of the page's own downloads.
bool is_page_download(std::string_view uri);

struct DownloadSettings {
  std::filesystem::path folder;  // empty: the user's download folder, looked up for each download
  std::shared_ptr<EventSink> events;
};

// Saves the downloads `view` starts in `context` as above, and cancels every other one.
void watch_downloads(WebKitWebContext* context, WebKitWebView* view, DownloadSettings settings);

}  // namespace quorvel
