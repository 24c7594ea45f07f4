#include "shell/bridge_script.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__QUORVEL__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorvel;
  if (!handler) return;
  // Captured now, so a page script that later replaces these cannot intercept calls.
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const key = "@KEY@";
  const listeners = new Map();

  function bytes(base64) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(base64).buffer;
    const text = atob(base64);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) out[i] = text.charCodeAt(i);
    return out.buffer;
  }

  function decode(value) {
    if (typeof value === "string") return parse(value);
    if (value && typeof value.bytes === "string") return bytes(value.bytes);
    return value;
  }

  function sentence(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function invoke(name, args) {
    let message;
    try {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = { key: key, name: String(name), args: raw ? null : stringify(args === undefined ? {} : args) };
    } catch (error) {
      return Promise.reject(sentence(error));
    }
    return post(message).then(
      decode,
      function (error) { throw sentence(error); });
  }

  function listen(event, callback) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    // A fresh entry per call: listening twice with one callback gives two subscriptions.
    const entry = function (payload) { callback(payload); };
    set.add(entry);
    return function unlisten() { set.delete(entry); };
  }

  function deliver(name, text) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    const payload = parse(text);
    for (const entry of Array.from(set)) {
      // One failing listener must not keep the event from the others.
      try { entry(payload); } catch (error) { setTimeout(function () { throw error; }, 0); }
    }
  }

  Object.defineProperty(window, "__QUORVEL__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(kScript);
  static constexpr std::string_view marker = "@KEY@";
  script.replace(script.find(marker), marker.size(), key);
  return script;
}

std::string_view event_delivery_function() {
  // The payload travels as a string argument and is parsed in the page: evaluating it as code
  // would turn a "__proto__" key into a prototype instead of a property.
  return "const q = window.__QUORVEL__; if (q) q.__deliver(name, payload);";
}

}  // namespace quorvel
