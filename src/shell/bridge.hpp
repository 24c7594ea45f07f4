#pragma once
// The host side of the page <-> host bridge: command messages in, replies and events out.
// Main thread, except where a method says otherwise.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge_script.hpp"
#include "shell/glib_event_loop.hpp"
#include "shell/shell.hpp"

namespace quorvel {

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Registers the message handler and the bridge script on `content` for the app page of `view`.
  static std::shared_ptr<Bridge> create(WebKitWebView* view, WebKitUserContentManager* content,
                                        std::shared_ptr<GlibEventLoop> loop);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void set_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void set_listen_handler(ListenHandler listening) { listening_ = std::move(listening); }
  // Thread-safe sink; emits fail once the bridge is gone or the loop is closed.
  std::shared_ptr<EventSink> events();

  // Called for each script message; always answers it (now, or through the reply handle).
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void deliver_event(const std::string& name, const std::string& payload_json);
  // The late answer (its JSON outcome text) to call `id` of a batch the page sent.
  void deliver_settlement(double id, std::string outcome_json);

  // A reply longer than kHeldReplyBytes is not sent in a script message, which WebKit copies
  // several times over (its script string, the value's serialization, the message), but held
  // here for the page to fetch from quorvel://app/__reply/TOKEN/N, part N (of kHeldReplyPartBytes)
  // after part N - 1: each part is served from where the reply lies, and WebKit, which does not
  // wait for the page before it reads on, never has more than a part of it on its way. Holds
  // `body` for the page of `generation` and gives its token; nullopt when that page is gone.
  // Thread-safe.
  std::optional<std::string> hold_reply(std::string body, std::uint64_t generation);
  // Part `part` of the held reply of `token` (the reply is let go with its last part), or null.
  // Thread-safe.
  GBytes* take_reply_part(std::string_view token, std::size_t part);

  // A new document replaced the page: replies still owed or held for the old one are dropped.
  void page_committed();
  std::uint64_t generation() const { return generation_; }
  bool page_alive() const { return view_ != nullptr; }
  const std::shared_ptr<GlibEventLoop>& loop() const { return loop_; }

 private:
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<GlibEventLoop> loop);
  bool from_app_page(JSCValue* message) const;
  void receive_batch(const std::string& calls_json, JSCContext* context, WebKitScriptMessageReply* reply);
  // Runs one call through the handler; answers it with a sentence when the handler cannot.
  void dispatch(CommandCall& call);
  // Runs `body` in the page with two named arguments (floating references, consumed).
  void call_page_function(std::string_view body, const char* first_name, GVariant* first, const char* second_name,
                          GVariant* second);

  WebKitWebView* view_;  // weak: nulled when the view is destroyed
  WebKitUserContentManager* content_;
  std::shared_ptr<GlibEventLoop> loop_;
  std::string key_;
  CommandHandler handler_;
  ListenHandler listening_;
  std::uint64_t generation_ = 0;  // written on the main thread under held_mutex_
  std::mutex held_mutex_;
  std::map<std::string, GBytes*, std::less<>> held_;  // token -> reply body (a reference each)
  gulong message_signal_ = 0;
  gulong load_signal_ = 0;
};

}  // namespace quorvel
