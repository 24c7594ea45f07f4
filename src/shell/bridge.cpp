#include "shell/bridge.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "shell/bridge_script.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kAppPrefix = "quorvel://app/";

std::string random_key() {
  std::random_device rd;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
    key += buf;
  }
  return key;
}

// A reply's text handed to GLib as it is: the bytes adopt the string, which goes when the last
// reference does. `with_terminator` counts the string's closing NUL among the bytes (a GVariant
// string's form).
GBytes* bytes_adopting(std::string text, bool with_terminator = false) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size() + (with_terminator ? 1 : 0),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

std::string property_string(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v) g_object_unref(v);
  return out;
}

bool property_is_string(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  bool is = v && jsc_value_is_string(v);
  if (v) g_object_unref(v);
  return is;
}

// Settles one page call. Answered from any thread; the answer itself always reaches WebKit on the
// main thread, and only if the page that asked is still the one shown.
class WebReply final : public ReplyHandle {
 public:
  WebReply(const std::shared_ptr<Bridge>& bridge, WebKitScriptMessageReply* reply, JSCContext* context)
      : bridge_(bridge),
        loop_(bridge->loop()),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        generation_(bridge->generation()) {}

  ~WebReply() override {
    // A handle dropped without an answer would leave the page's promise pending for ever.
    if (!answered_.load()) settle(false, Reply{}, "The command ended without an answer.");
  }

  void resolve(Reply reply) override { settle(true, std::move(reply), {}); }
  void reject(std::string sentence) override { settle(false, Reply{}, std::move(sentence)); }

 private:
  struct Outcome {
    bool ok;
    Reply reply;
    std::string sentence;
  };

  void settle(bool ok, Reply reply, std::string sentence) {
    if (answered_.exchange(true)) return;
    auto outcome = std::make_shared<Outcome>(Outcome{ok, std::move(reply), std::move(sentence)});
    // The delivery takes the reply's body (moved out of the outcome) and lets it go as soon as
    // WebKit holds its own string of it.
    auto deliver = [bridge = bridge_, reply = reply_, context = context_, generation = generation_, outcome]() {
      auto b = bridge.lock();
      if (b && b->page_alive() && b->generation() == generation) send(*b, generation, reply, context, *outcome);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (loop_->on_main_thread()) {
      deliver();
    } else if (!loop_->post(deliver)) {
      // The loop is gone; the page went with it. The WebKit references cannot be released off the
      // main thread, so they are left to the process's end.
    }
  }

  static void send(Bridge& bridge, std::uint64_t generation, WebKitScriptMessageReply* reply, JSCContext* context,
                   Outcome& o) {
    if (!o.ok) {
      webkit_script_message_reply_return_error_message(reply, o.sentence.c_str());
      return;
    }
    JSCValue* value = nullptr;
    const bool raw = o.reply.kind == Reply::Kind::Bytes;
    std::optional<std::string> held;
    const std::size_t held_size = o.reply.body.size();
    if (held_size >= kHeldReplyBytes) held = bridge.hold_reply(std::move(o.reply.body), generation);
    if (held) {
      // {held: TOKEN, size, raw}: the bridge script fetches the reply, as text to parse or as bytes.
      value = jsc_value_new_object(context, nullptr, nullptr);
      JSCValue* token = jsc_value_new_string(context, held->c_str());
      jsc_value_object_set_property(value, "held", token);
      g_object_unref(token);
      JSCValue* size = jsc_value_new_number(context, static_cast<double>(held_size));
      jsc_value_object_set_property(value, "size", size);
      g_object_unref(size);
      JSCValue* bytes = jsc_value_new_boolean(context, raw);
      jsc_value_object_set_property(value, "raw", bytes);
      g_object_unref(bytes);
    } else if (raw) {
      // An ArrayBuffer does not survive the trip to the web process; the bytes travel as Base64
      // in a one-key object and the bridge script turns them back into an ArrayBuffer. Each form
      // goes as soon as the next exists.
      gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(o.reply.body.data()), o.reply.body.size());
      std::string().swap(o.reply.body);
      value = jsc_value_new_object(context, nullptr, nullptr);
      JSCValue* text = jsc_value_new_string(context, encoded);
      g_free(encoded);
      jsc_value_object_set_property(value, "bytes", text);
      g_object_unref(text);
    } else {
      // JSON travels as text and is parsed in the page: one string copy instead of a value tree.
      // The body itself is handed over, not copied, and goes once the script string is made.
      GBytes* bytes = bytes_adopting(std::move(o.reply.body));
      value = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  std::weak_ptr<Bridge> bridge_;
  std::shared_ptr<GlibEventLoop> loop_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::uint64_t generation_;
  std::atomic<bool> answered_{false};
};

// One answer of a batched call, as the page's bridge reads it: {"ok":true,"v":JSON},
// {"ok":true,"b":"Base64 bytes"}, {"ok":true,"h":"TOKEN","size":N,"raw":BOOL} (a held reply, see
// Bridge::hold_reply) or {"ok":false,"e":"sentence"}. A JSON reply becomes its outcome where it
// lies (moved within the room it has), not copied.
std::string outcome_json(bool ok, Reply reply, const std::string& sentence,
                         const std::function<std::optional<std::string>(std::string)>& hold = {}) {
  if (!ok) return "{\"ok\":false,\"e\":" + dump_compact(Json(sentence)) + "}";
  if (hold && reply.body.size() >= kHeldReplyBytes) {
    const bool raw = reply.kind == Reply::Kind::Bytes;
    const std::string size = std::to_string(reply.body.size());
    if (auto token = hold(std::move(reply.body)))
      return "{\"ok\":true,\"h\":\"" + *token + "\",\"size\":" + size + ",\"raw\":" + (raw ? "true" : "false") + "}";
    return "{\"ok\":false,\"e\":\"The interface is gone.\"}";
  }
  if (reply.kind == Reply::Kind::Bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(reply.body.data()), reply.body.size());
    std::string().swap(reply.body);
    std::string out = std::string("{\"ok\":true,\"b\":\"") + encoded + "\"}";
    g_free(encoded);
    return out;
  }
  std::string out = std::move(reply.body);
  if (out.empty()) out = "null";
  out.insert(0, "{\"ok\":true,\"v\":");
  out += '}';
  return out;
}

// The calls of one batched message. Answers given while the message is being dispatched go into
// its reply; an answer given after the reply left is delivered to the page on its own.
struct Batch {
  std::mutex mutex;
  bool replied = false;
  std::vector<std::optional<std::string>> outcomes;  // JSON outcome per call, until replied
  std::vector<double> ids;
  std::weak_ptr<Bridge> bridge;
  std::shared_ptr<GlibEventLoop> loop;
  std::uint64_t generation = 0;
};

class BatchMemberReply final : public ReplyHandle {
 public:
  BatchMemberReply(std::shared_ptr<Batch> batch, std::size_t index) : batch_(std::move(batch)), index_(index) {}
  ~BatchMemberReply() override {
    if (!answered_.load()) settle(outcome_json(false, Reply{}, "The command ended without an answer."));
  }
  void resolve(Reply reply) override {
    if (answered_.exchange(true)) return;
    settle(outcome_json(true, std::move(reply), {}, [this](std::string body) -> std::optional<std::string> {
      auto bridge = batch_->bridge.lock();
      return bridge ? bridge->hold_reply(std::move(body), batch_->generation) : std::nullopt;
    }));
  }
  void reject(std::string sentence) override {
    if (!answered_.exchange(true)) settle(outcome_json(false, Reply{}, sentence));
  }

 private:
  void settle(std::string outcome) {
    {
      std::lock_guard lock(batch_->mutex);
      if (!batch_->replied) {
        batch_->outcomes[index_] = std::move(outcome);
        return;
      }
    }
    auto deliver = [bridge = batch_->bridge, generation = batch_->generation, id = batch_->ids[index_],
                    text = std::move(outcome)]() mutable {
      auto b = bridge.lock();
      if (b && b->page_alive() && b->generation() == generation) b->deliver_settlement(id, std::move(text));
    };
    if (batch_->loop->on_main_thread()) {
      deliver();
    } else {
      (void)batch_->loop->post(std::move(deliver));  // a closed loop: the page went with it
    }
  }

  std::shared_ptr<Batch> batch_;
  std::size_t index_;
  std::atomic<bool> answered_{false};
};

constexpr std::size_t kMaxBatchCalls = 64;

class WebEvents final : public EventSink {
 public:
  WebEvents(std::weak_ptr<Bridge> bridge, std::shared_ptr<GlibEventLoop> loop)
      : bridge_(std::move(bridge)), loop_(std::move(loop)) {}

  Status emit(std::string_view name, const Json& payload) override {
    if (!is_valid_event_name(name)) return fail("Event names may only hold letters, digits, '-', '/', ':' and '_'.");
    // Only expired() here: a worker must never own the bridge, or its last release could run the
    // bridge's GTK teardown off the main thread.
    if (bridge_.expired()) return fail("The interface is gone.");
    auto deliver = [bridge = bridge_, name = std::string(name), text = dump_compact(payload)]() {
      if (auto b = bridge.lock()) b->deliver_event(name, text);
    };
    if (loop_->on_main_thread()) {
      deliver();
    } else if (!loop_->post(std::move(deliver))) {
      return fail("The interface is gone.");
    }
    return {};
  }

 private:
  std::weak_ptr<Bridge> bridge_;
  std::shared_ptr<GlibEventLoop> loop_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer self) {
  static_cast<Bridge*>(self)->receive(message, reply);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(self)->page_committed();
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<GlibEventLoop> loop)
    : view_(view), content_(content), loop_(std::move(loop)), key_(random_key()) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_object_ref(content_);
}

std::shared_ptr<Bridge> Bridge::create(WebKitWebView* view, WebKitUserContentManager* content,
                                       std::shared_ptr<GlibEventLoop> loop) {
  std::shared_ptr<Bridge> bridge(new Bridge(view, content, std::move(loop)));
  std::string source = bridge_script(bridge->key_);
  // Top frame only, and only on the app's own pages.
  const char* allow[] = {"quorvel://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  std::string handler(kBridgeHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  bridge->message_signal_ = g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), bridge.get());
  bridge->load_signal_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bridge.get());
  return bridge;
}

Bridge::~Bridge() {
  g_signal_handler_disconnect(content_, message_signal_);
  if (view_) {
    g_signal_handler_disconnect(view_, load_signal_);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  g_object_unref(content_);
}

std::shared_ptr<EventSink> Bridge::events() { return std::make_shared<WebEvents>(weak_from_this(), loop_); }

bool Bridge::from_app_page(JSCValue* message) const {
  // Any frame of the page can post to the handler; only the app's top frame has the key.
  if (!view_ || !jsc_value_is_object(message)) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || std::string_view(uri).substr(0, kAppPrefix.size()) != kAppPrefix) return false;
  std::string key = property_string(message, "key");
  if (key.size() != key_.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(key[i] ^ key_[i]);
  return diff == 0;
}

void Bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!from_app_page(message)) {
    webkit_script_message_reply_return_error_message(reply, "This frame may not call the host.");
    return;
  }
  if (property_is_string(message, "batch")) {
    receive_batch(property_string(message, "batch"), jsc_value_get_context(message), reply);
    return;
  }
  if (property_is_string(message, "listen")) {
    // The page's first listener for an event: answered at once, then told the event's state.
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    if (listening_) listening_(property_string(message, "listen"));
    return;
  }

  CommandCall call;
  call.name = property_string(message, "name");
  if (property_is_string(message, "args")) {
    auto parsed = parse_json_arguments(property_string(message, "args"));
    if (!parsed) {
      webkit_script_message_reply_return_error_message(reply, "The arguments are not valid JSON.");
      return;
    }
    call.args = std::move(*parsed);
  }
  call.reply = std::make_unique<WebReply>(shared_from_this(), reply, jsc_value_get_context(message));
  dispatch(call);
}

void Bridge::receive_batch(const std::string& calls_json, JSCContext* context, WebKitScriptMessageReply* reply) {
  // The calls arrive as one JSON text: [{"id": n, "name": "...", "args": "<JSON text>" | null}, ...].
  // One string crosses into this process instead of a graph of script objects.
  const std::optional<JsonIn> list = parse_json_arguments(calls_json);
  if (!list || !list->is_array()) {
    webkit_script_message_reply_return_error_message(reply, "The arguments are not valid JSON.");
    return;
  }
  if (list->empty() || list->size() > kMaxBatchCalls) {
    webkit_script_message_reply_return_error_message(reply, "Too many calls in one message.");
    return;
  }
  const std::size_t count = list->size();

  // Every entry is read before any runs, so a malformed one refuses the message as a whole.
  std::vector<CommandCall> calls(count);
  auto batch = std::make_shared<Batch>();
  batch->outcomes.resize(count);
  batch->ids.resize(count);
  batch->bridge = weak_from_this();
  batch->loop = loop_;
  batch->generation = generation_;
  for (std::size_t i = 0; i < count; ++i) {
    const JsonIn& entry = (*list)[i];
    const JsonIn* id = json_member(entry, "id");
    const JsonIn* name = json_member(entry, "name");
    const JsonIn* args = json_member(entry, "args");
    bool ok = id && id->is_number() && name && name->is_string() && (!args || args->is_null() || args->is_string());
    if (ok) {
      batch->ids[i] = id->get<double>();
      calls[i].name = name->get<std::string>();
      if (args && args->is_string()) {
        auto parsed = parse_json_arguments(args->get<std::string>());
        ok = parsed.has_value();
        if (ok) calls[i].args = std::move(*parsed);
      }
    }
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply, "The arguments are not valid JSON.");
      return;
    }
  }

  for (std::size_t i = 0; i < count; ++i) {
    calls[i].reply = std::make_unique<BatchMemberReply>(batch, i);
    dispatch(calls[i]);
  }

  std::string text = "[";
  {
    std::lock_guard lock(batch->mutex);
    batch->replied = true;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += batch->outcomes[i] ? *batch->outcomes[i] : "0";  // 0: the answer follows on its own
    }
    batch->outcomes.clear();
    batch->outcomes.shrink_to_fit();
  }
  text += ']';
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void Bridge::dispatch(CommandCall& call) {
  bool handled = false;
  try {
    handled = handler_ && handler_(call);
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit's C frames; the page still gets its one answer.
    if (call.reply) call.reply->reject("Command " + call.name + " failed: " + e.what());
    return;
  } catch (...) {
    if (call.reply) call.reply->reject("Command " + call.name + " failed.");
    return;
  }
  // The same sentence as command_not_found(); spelled out here so the shell does not link the
  // whole command table.
  if (!handled && call.reply) call.reply->reject("Command " + call.name + " not found");
}

std::optional<std::string> Bridge::hold_reply(std::string body, std::uint64_t generation) {
  std::string token = random_key();
  GBytes* bytes = bytes_adopting(std::move(body));
  std::lock_guard lock(held_mutex_);
  if (generation != generation_) {
    g_bytes_unref(bytes);
    return std::nullopt;
  }
  held_.emplace(token, bytes);
  return token;
}

GBytes* Bridge::take_reply_part(std::string_view token, std::size_t part) {
  GBytes* whole = nullptr;
  GBytes* piece = nullptr;
  {
    std::lock_guard lock(held_mutex_);
    auto found = held_.find(token);
    if (found == held_.end()) return nullptr;
    const std::size_t size = g_bytes_get_size(found->second);
    const std::size_t parts = held_reply_parts(size);
    if (part >= parts) return nullptr;
    const std::size_t offset = part * kHeldReplyPartBytes;
    // A view of the reply, which it keeps alive until WebKit has read it.
    piece = g_bytes_new_from_bytes(found->second, offset, std::min(kHeldReplyPartBytes, size - offset));
    if (part + 1 == parts) {
      whole = found->second;
      held_.erase(found);
    }
  }
  if (whole) g_bytes_unref(whole);
  return piece;
}

void Bridge::page_committed() {
  std::map<std::string, GBytes*, std::less<>> dropped;
  {
    std::lock_guard lock(held_mutex_);
    ++generation_;
    dropped.swap(held_);
  }
  for (auto& [token, bytes] : dropped) g_bytes_unref(bytes);
}

void Bridge::deliver_settlement(double id, std::string outcome_json) {
  // The text itself becomes the argument (with its closing NUL, as a GVariant string has it).
  GBytes* bytes = bytes_adopting(std::move(outcome_json), true);
  GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, FALSE);
  g_bytes_unref(bytes);
  call_page_function(settle_delivery_function(), "id", g_variant_new_double(id), "outcome", text);
}

void Bridge::deliver_event(const std::string& name, const std::string& payload_json) {
  call_page_function(event_delivery_function(), "name", g_variant_new_string(name.c_str()), "payload",
                     g_variant_new_string(payload_json.c_str()));
}

void Bridge::call_page_function(std::string_view body, const char* first_name, GVariant* first, const char* second_name,
                                GVariant* second) {
  if (!view_) {
    g_variant_unref(g_variant_ref_sink(first));
    g_variant_unref(g_variant_ref_sink(second));
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", first_name, first);
  g_variant_builder_add(&args, "{sv}", second_name, second);
  webkit_web_view_call_async_javascript_function(view_, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace quorvel
