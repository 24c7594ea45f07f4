/*
 * Builds the page half of the bridge as script text, and gives the short function bodies the host
 * runs to reach it. The script defines a frozen window.__QUORVEL__ unless the window already has
 * one. invoke holds calls for two microtask turns, then posts them to the quorvel handler with the
 * key, alone or in batches of up to 32. The host answers a batch with one outcome per call, where
 * 0 means the answer comes later through __settle. Long replies are fetched part by part from the
 * app origin, and listen and __deliver carry host events to page callbacks.
 */
#include "shell/bridge_script.hpp"

namespace quorvel {

namespace {

// Holds two placeholders, @KEY@ and @PART@, that bridge_script fills in. In a batch reply, each
// outcome is either 0 or an object. The object is ok with v, with b as base64 bytes, or with h as
// a held-reply token plus size and raw; otherwise its e is the error sentence. An answer that
// reaches __settle before its batch reply is kept in early and used once the reply arrives. A 20
// MiB held reply with 8 MiB parts is fetched as parts 0, 1 and 2, each requested only after the
// previous one is stored.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__QUORVEL__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorvel;
  if (!handler) return;
  // Captured now, so a page script that later replaces these cannot intercept calls.
  const post = handler.postMessage.bind(handler);
  const fetchFromHost = window.fetch.bind(window);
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

  // A long reply is held by the host and fetched from the app origin, part after part: a script
  // message would be copied several times over on its way. `raw`: `size` bytes, else JSON text.
  const kHeldPart = @PART@;
  function held(token, size, raw) {
    const parts = Math.ceil(size / kHeldPart);
    const out = raw ? new Uint8Array(size) : null;
    const decoder = raw ? null : new TextDecoder();
    let text = "";
    function part(n) {
      if (n === parts) return raw ? out.buffer : parse(text + decoder.decode());
      return fetchFromHost("quorvel://app/__reply/" + token + "/" + n, { cache: "no-store" }).then(function (response) {
        if (!response.ok) throw new Error("The answer could not be read.");
        return response.arrayBuffer();
      }).then(function (piece) {
        if (raw) out.set(new Uint8Array(piece), n * kHeldPart); else text += decoder.decode(piece, { stream: true });
        return part(n + 1);
      });
    }
    return part(0);
  }

  function decode(value) {
    if (typeof value === "string") return parse(value);
    if (value && typeof value.held === "string") return held(value.held, value.size, value.raw === true);
    if (value && typeof value.bytes === "string") return bytes(value.bytes);
    return value;
  }

  function sentence(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  // Calls made in the same turn of the page (the polls of one timer tick, the reads of one
  // Promise.all) travel as one message: each message is a round trip through both processes, and
  // at rest that round trip is most of what the notch costs. The host answers the message at once
  // with every answer it already has; an answer that comes later (a command that runs on a
  // thread) arrives on its own through __settle.
  const kMaxBatch = 32;
  let queued = null;
  let nextId = 1;
  const waiting = new Map();  // id -> entry whose answer comes through __settle
  const early = new Map();    // id -> answer that came through __settle before the batch's reply

  function settleEntry(entry, outcome) {
    if (outcome && outcome.ok === true && typeof outcome.h === "string") {
      held(outcome.h, outcome.size, outcome.raw === true).then(entry.resolve, function (error) { entry.reject(sentence(error)); });
    } else if (outcome && outcome.ok === true) {
      entry.resolve(typeof outcome.b === "string" ? bytes(outcome.b) : outcome.v);
    } else {
      entry.reject(outcome && typeof outcome.e === "string" ? outcome.e : "The command ended without an answer.");
    }
  }

  function sendOne(entry) {
    post({ key: key, name: entry.name, args: entry.args }).then(decode).then(
      entry.resolve,
      function (error) { entry.reject(sentence(error)); });
  }

  function sendBatch(entries) {
    const calls = entries.map(function (entry) { return { id: entry.id, name: entry.name, args: entry.args }; });
    // One JSON text: a string crosses the process boundary far cheaper than a graph of objects.
    post({ key: key, batch: stringify(calls) }).then(
      function (text) {
        const outcomes = parse(text);
        entries.forEach(function (entry, i) {
          if (outcomes[i] !== 0) return settleEntry(entry, outcomes[i]);
          const answer = early.get(entry.id);
          if (answer !== undefined) {
            early.delete(entry.id);
            settleEntry(entry, answer);
          } else {
            waiting.set(entry.id, entry);
          }
        });
      },
      function (error) {
        const text = sentence(error);
        entries.forEach(function (entry) { entry.reject(text); });
      });
  }

  function flush() {
    const entries = queued;
    queued = null;
    for (let i = 0; i < entries.length; i += kMaxBatch) {
      const part = entries.slice(i, i + kMaxBatch);
      if (part.length === 1) sendOne(part[0]); else sendBatch(part);
    }
  }

  function invoke(name, args) {
    let entry;
    try {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      entry = { id: nextId++, name: String(name), args: raw ? null : stringify(args === undefined ? {} : args) };
    } catch (error) {
      return Promise.reject(sentence(error));
    }
    return new Promise(function (resolve, reject) {
      entry.resolve = resolve;
      entry.reject = reject;
      if (queued === null) {
        queued = [];
        // Two turns of the microtask queue: a caller that awaits once before it calls still
        // lands in the same message.
        queueMicrotask(function () { queueMicrotask(flush); });
      }
      queued.push(entry);
    });
  }

  function settle(id, text) {
    const outcome = parse(text);
    const entry = waiting.get(id);
    if (entry === undefined) {
      early.set(id, outcome);
      return;
    }
    waiting.delete(id);
    settleEntry(entry, outcome);
  }

  function listen(event, callback) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    // The host hears of a page that starts to listen, so it can tell it what an event such as
    // "notch-hover" reports now: the page hears of no change that came before.
    if (set.size === 0) post({ key: key, listen: name }).then(null, function () {});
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
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver, __settle: settle }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace

// Fills the placeholders in order: the key first, then the part size as decimal text. The key
// lands inside a JavaScript string literal, and a hex key can neither end that literal nor contain
// "@PART@", which the second search would otherwise find.
std::string bridge_script(std::string_view key) {
  std::string script(kScript);
  static constexpr std::string_view marker = "@KEY@";
  // find would return npos, and replace would then throw std::out_of_range, if the marker were
  // absent; kScript holds each marker exactly once.
  script.replace(script.find(marker), marker.size(), key);
  static constexpr std::string_view part = "@PART@";
  // With 8 << 20 the page reads `const kHeldPart = 8388608;`. held() divides a reply's size by it
  // to count parts, the same count held_reply_parts gives on the host.
  script.replace(script.find(part), part.size(), std::to_string(kHeldReplyPartBytes));
  return script;
}

// The host runs this with the arguments id and outcome. __settle parses outcome and settles the
// waiting call, or keeps the answer if the batch reply has not come yet. Without
// window.__QUORVEL__, as in a page where the script returned early for lack of a quorvel handler,
// the answer is dropped without throwing.
std::string_view settle_delivery_function() {
  return "const q = window.__QUORVEL__; if (q) q.__settle(id, outcome);";
}

// Run with name and payload; deliver parses the payload only when that event has a listener.
std::string_view event_delivery_function() {
  // The payload travels as a string argument and is parsed in the page: evaluating it as code
  // would turn a "__proto__" key into a prototype instead of a property.
  return "const q = window.__QUORVEL__; if (q) q.__deliver(name, payload);";
}

}  // namespace quorvel
