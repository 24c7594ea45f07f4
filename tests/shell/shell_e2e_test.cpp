// The real shell under a private X server: the page <-> host bridge, the asset scheme and its
// policy, navigation limits, the notch window and the run loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "shell/allocator_tuning.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk_handles.hpp"
#include "shell/gtk_notch_window.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "xvfb_environment.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

// Xlib's macros would shadow host names below.
#undef Status
#undef None

namespace quorvel {
namespace {

using testing::load_page;
using testing::pump_for;
using testing::pump_until;
using testing::run_js;
using testing::XvfbEnvironment;

const auto* const xvfb_environment =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(/*require_window_manager=*/false));

#define REQUIRE_DISPLAY()                                                          \
  if (!XvfbEnvironment::server) GTEST_SKIP() << "Xvfb is not installed; skipped"

JsonIn js(Shell& shell, const std::string& body) {
  auto out = run_js(shell, body);
  EXPECT_TRUE(out) << out.error();
  return out ? JsonIn::parse(*out) : JsonIn();
}

// A shell serving the fixture site, shared by the tests of a suite (a web process takes a while
// to start); each test loads a fresh page.
class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!XvfbEnvironment::server) return;
    data = std::make_unique<testing::TempDir>();
    // A home and temporary folder of the test's own: a download that escaped the shell's folder
    // would land in this home's Downloads, and the shell stages downloads under TMPDIR.
    for (const char* folder : {"home", "tmp"}) std::filesystem::create_directories(data->path() / folder);
    env.emplace_back(std::make_unique<testing::ScopedEnv>("HOME", (data->path() / "home").c_str()));
    env.emplace_back(std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", (data->path() / "home/.config").c_str()));
    env.emplace_back(std::make_unique<testing::ScopedEnv>("TMPDIR", (data->path() / "tmp").c_str()));
    auto created = Shell::create({.assets = &shell_test_site(),
                                  .web_data_dir = data->path() / "webview",
                                  .web_extensions_dir = QUORVEL_PAGE_EXTENSION_DIR,
                                  .download_dir = downloads()});
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
  }
  static void TearDownTestSuite() {
    shell.reset();
    env.clear();
    data.reset();
  }
  void SetUp() override {
    REQUIRE_DISPLAY();
    shell->set_command_handler([this](CommandCall& call) { return handle ? handle(call) : false; });
    shell->set_link_opener(nullptr);
    shell->set_listen_handler(nullptr);
    auto loaded = load_page(*shell);
    ASSERT_TRUE(loaded) << loaded.error();
  }

  static std::filesystem::path downloads() { return data->path() / "Downloads"; }

  std::function<bool(CommandCall&)> handle;
  static inline std::unique_ptr<testing::TempDir> data;
  static inline std::vector<std::unique_ptr<testing::ScopedEnv>> env;
  static inline std::unique_ptr<Shell> shell;
};

TEST_F(ShellTest, CommandResolvesWithItsJsonValue) {
  handle = [](CommandCall& call) {
    if (call.name != "echo") return false;
    Json out;
    out["args"] = *call.args;
    out["text"] = "zwölf \"quoted\" \\ </script>";
    call.reply->resolve(Reply::json(out));
    return true;
  };
  JsonIn got = js(*shell, R"(return await window.__QUORVEL__.invoke("echo", {a: [1, "x", null], b: {c: 2.5}});)");
  EXPECT_EQ(got, JsonIn::parse(R"({"args": {"a": [1, "x", null], "b": {"c": 2.5}},
                                   "text": "zwölf \"quoted\" \\ </script>"})"));
  // No arguments arrive as an empty object.
  EXPECT_EQ(js(*shell, R"(return (await window.__QUORVEL__.invoke("echo")).args;)"), JsonIn::object());
}

// The memory maps of this process's web processes (WebKit starts them as its children).
std::vector<std::string> web_process_maps() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.compare(line.find('(') + 1, 15, "WebKitWebProces") != 0) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != getpid()) continue;
    std::ifstream maps(entry.path() / "maps");
    out.emplace_back(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST_F(ShellTest, BothProcessesScavengeTheAllocatorOnceASecond) {
  if (allocator_scavenge_period_ms() < 0) GTEST_SKIP() << "this WebKit's allocator has no scavenging period";
  EXPECT_EQ(allocator_scavenge_period_ms(), kAllocatorScavengePeriodMs);
  // The page's process loaded the library that sets the same there.
  std::vector<std::string> maps = web_process_maps();
  ASSERT_FALSE(maps.empty());
  EXPECT_TRUE(std::any_of(maps.begin(), maps.end(),
                          [](const std::string& m) { return m.find("/libquorvel-page.so") != std::string::npos; }));
}

TEST_F(ShellTest, ALoneSurrogateInAnArgumentArrivesAsAReplacementCharacter) {
  handle = [](CommandCall& call) {
    if (call.name != "echo") return false;
    call.reply->resolve(Reply::json(Json((*call.args)["text"])));
    return true;
  };
  // A note cut inside an emoji: the string ends with the emoji's first UTF-16 half.
  EXPECT_EQ(js(*shell, R"(return await window.__QUORVEL__.invoke("echo", {text: "note \u{1F600}".slice(0, -1)});)"),
            JsonIn("note \xEF\xBF\xBD"));
  EXPECT_EQ(js(*shell, R"(return await window.__QUORVEL__.invoke("echo", {text: "whole \u{1F600}"});)"),
            JsonIn("whole \xF0\x9F\x98\x80"));
  // The same in calls of one turn, which travel as one JSON text; a cut command name is unknown.
  EXPECT_EQ(js(*shell, R"(const q = window.__QUORVEL__;
    return await Promise.all([q.invoke("echo", {text: "note \u{1F600}".slice(0, -1)}),
                              q.invoke("echo", {text: "whole \u{1F600}"}),
                              q.invoke("echo\u{1F600}".slice(0, -1)).catch((e) => e)]);)"),
            JsonIn::parse(R"(["note \uFFFD", "whole \uD83D\uDE00", "Command echo\uFFFD not found"])"));
}

TEST_F(ShellTest, FailuresRejectWithTheSentence) {
  handle = [](CommandCall& call) {
    if (call.name != "boom") return false;
    call.reply->reject("That calendar is already added.");
    return true;
  };
  struct Row {
    const char* command;
    const char* sentence;
  };
  for (Row row : {Row{"boom", "That calendar is already added."}, Row{"nope", "Command nope not found"},
                  Row{"set_hit_rect ", "Command set_hit_rect  not found"}}) {
    std::string script = "try { await window.__QUORVEL__.invoke(" + json_string(row.command) +
                         ", {}); return 'resolved'; } catch (e) { return [typeof e, e]; }";
    EXPECT_EQ(js(*shell, script), JsonIn::parse(R"(["string", )" + json_string(row.sentence) + "]"))
        << row.command;
  }
}

TEST_F(ShellTest, WithoutAHandlerEveryNameIsUnknown) {
  shell->set_command_handler(nullptr);
  EXPECT_EQ(js(*shell, R"(try { await window.__QUORVEL__.invoke("ping"); } catch (e) { return e; })"),
            "Command ping not found");
}

TEST_F(ShellTest, RawBytesArriveAsAnArrayBuffer) {
  handle = [](CommandCall& call) {
    call.reply->resolve(Reply::bytes(std::string("\x00\x01\xff{", 4)));
    return true;
  };
  JsonIn got = js(*shell, R"(
    const buffer = await window.__QUORVEL__.invoke("model_fetch", {});
    return [buffer instanceof ArrayBuffer, Array.from(new Uint8Array(buffer))];)");
  EXPECT_EQ(got, JsonIn::parse("[true, [0, 1, 255, 123]]"));
}

// A long reply (an image's Base64 text, a model file) is held by the host and fetched by the page
// in parts, alone or beside other calls of its turn, as text or as bytes: it arrives whole, and
// once fetched it is gone from the host.
TEST_F(ShellTest, LongRepliesArriveWholeThroughTheHeldReplyPath) {
  // Longer than two parts, with a multi-byte character across the first part's end.
  std::string text(kHeldReplyPartBytes * 2 + 12345, 'a');
  text.replace(kHeldReplyPartBytes - 1, 2, "\xC3\xA9");
  std::string bytes(kHeldReplyPartBytes + 777, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4096);
  std::vector<std::thread> workers;
  handle = [&](CommandCall& call) {
    std::shared_ptr<ReplyHandle> reply = std::move(call.reply);
    if (call.name == "text") reply->resolve(Reply{Reply::Kind::JsonText, json_string(text)});
    if (call.name == "bytes") workers.emplace_back([reply, &bytes] { reply->resolve(Reply::bytes(bytes)); });
    if (call.name == "echo") reply->resolve(Reply::json(Json(1)));
    return true;
  };
  // The sum of every byte's value times its place, as a check of the whole.
  const std::string check = R"(
    const sum = (buffer) => { const b = new Uint8Array(buffer); let s = 0; for (let i = 0; i < b.length; i += 4099) s = (s + b[i] * i) % 1000000007; return [b.length, s]; };
    const q = window.__QUORVEL__;)";
  auto expected_sum = [&] {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4099) s = (s + static_cast<unsigned char>(bytes[i]) * i) % 1000000007;
    return s;
  }();
  JsonIn got = js(*shell, check + R"(
    const alone = await q.invoke("text");
    const [batched, one, raw] = await Promise.all([q.invoke("text"), q.invoke("echo"), q.invoke("bytes")]);
    const rawAlone = await q.invoke("bytes");
    return [alone.length, alone === batched, alone.charCodeAt()" + std::to_string(kHeldReplyPartBytes - 1) + R"(), one,
            sum(raw), sum(rawAlone)];)");
  for (auto& w : workers) w.join();
  EXPECT_EQ(got, JsonIn::parse("[" + std::to_string(text.size() - 1) + ", true, 233, 1, [" + std::to_string(bytes.size()) +
                               ", " + std::to_string(expected_sum) + "], [" + std::to_string(bytes.size()) + ", " +
                               std::to_string(expected_sum) + "]]"));
  // Only a reply the host holds is served.
  EXPECT_EQ(js(*shell, R"(return await fetch("quorvel://app/__reply/00000000000000000000000000000000/0").then(
                             (r) => r.ok, () => "refused");)"),
            JsonIn("refused"));
}

TEST_F(ShellTest, RepliesFromWorkerThreadsAndDroppedHandlesSettleTheCall) {
  std::vector<std::thread> workers;
  handle = [&workers](CommandCall& call) {
    std::shared_ptr<ReplyHandle> reply = std::move(call.reply);
    if (call.name == "later") {
      workers.emplace_back([reply] { reply->resolve(Reply::json(Json{{"from", "worker"}})); });
    } else {
      workers.emplace_back([reply] {});  // the handle dies on the worker without an answer
    }
    return true;
  };
  JsonIn got = js(*shell, R"(
    const q = window.__QUORVEL__;
    const later = await q.invoke("later");
    let dropped;
    try { await q.invoke("dropped"); dropped = "resolved"; } catch (e) { dropped = e; }
    return [later, dropped];)");
  for (auto& w : workers) w.join();
  EXPECT_EQ(got, JsonIn::parse(R"([{"from": "worker"}, "The command ended without an answer."])"));
}

TEST_F(ShellTest, CallsOfOneTurnAreAnsweredEachInTheirOwnWay) {
  // Calls made in one turn of the page travel together; each still gets its own answer, whether
  // the host answers at once, from a thread later, with bytes, with a refusal or not at all.
  std::vector<std::thread> workers;
  std::vector<std::string> seen;
  handle = [&](CommandCall& call) {
    seen.push_back(call.name);
    if (call.name == "nope") return false;
    std::shared_ptr<ReplyHandle> reply = std::move(call.reply);
    if (call.name == "echo") {
      reply->resolve(Reply::json(*call.args));
    } else if (call.name == "later") {
      workers.emplace_back([reply] {
        std::this_thread::yield();
        reply->resolve(Reply::json(Json{{"from", "worker"}}));
      });
    } else if (call.name == "idle") {
      // Answered by the main loop after the message's own reply has left: the answer comes alone.
      auto* held = new std::shared_ptr<ReplyHandle>(reply);
      g_idle_add(
          [](gpointer slot) -> gboolean {
            auto* r = static_cast<std::shared_ptr<ReplyHandle>*>(slot);
            (*r)->resolve(Reply::json(Json("after")));
            delete r;
            return G_SOURCE_REMOVE;
          },
          held);
    } else if (call.name == "bytes") {
      reply->resolve(Reply::bytes(std::string("\x00\xff", 2)));
    } else if (call.name == "boom") {
      reply->reject("That calendar is already added.");
    } else {
      workers.emplace_back([reply] {});  // "dropped": the handle dies on a thread without an answer
    }
    return true;
  };
  JsonIn got = js(*shell, R"(
    const q = window.__QUORVEL__;
    const settle = (p) => p.then((v) => v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : v, (e) => ["rejected", e]);
    return await Promise.all([
      settle(q.invoke("echo", {n: 1})), settle(q.invoke("later")), settle(q.invoke("bytes")),
      settle(q.invoke("boom")), settle(q.invoke("nope")), settle(q.invoke("dropped")),
      settle(q.invoke("echo", {n: 2})), settle(q.invoke("idle")),
      (async () => { await null; return settle(q.invoke("echo", {n: 3})); })(),
    ]);)");
  for (auto& w : workers) w.join();
  EXPECT_EQ(got, JsonIn::parse(R"([{"n": 1}, {"from": "worker"}, [0, 255],
                                   ["rejected", "That calendar is already added."], ["rejected", "Command nope not found"],
                                   ["rejected", "The command ended without an answer."], {"n": 2}, "after", {"n": 3}])"));
  EXPECT_EQ(seen, (std::vector<std::string>{"echo", "later", "bytes", "boom", "nope", "dropped", "echo", "idle", "echo"}));

  // More calls than one message carries are split, in order.
  seen.clear();
  EXPECT_EQ(js(*shell, R"(
    const all = [];
    for (let i = 0; i < 70; ++i) all.push(window.__QUORVEL__.invoke("echo", {i}));
    return (await Promise.all(all)).map((v) => v.i).join(",");)"),
            JsonIn([] {
              std::string text;
              for (int i = 0; i < 70; ++i) text += (i ? "," : "") + std::to_string(i);
              return text;
            }()));
  EXPECT_EQ(seen.size(), 70u);
}

TEST_F(ShellTest, AReplyOwedToAReplacedPageIsDropped) {
  std::unique_ptr<ReplyHandle> held;
  handle = [&held](CommandCall& call) {
    if (call.name == "hold") {
      held = std::move(call.reply);
      return true;
    }
    call.reply->resolve(Reply::json(Json("fresh")));
    return true;
  };
  // Alone, the held call has a reply of its own; beside another call of the same turn, it travels
  // in a batch and its answer comes later on its own.
  for (const char* companion : {"", R"(window.__QUORVEL__.invoke("x");)"}) {
    held.reset();
    ASSERT_TRUE(load_page(*shell));
    ASSERT_TRUE(run_js(*shell, std::string(R"(window.__QUORVEL__.invoke("hold").then((v) => { window.late = v; });)") +
                                   companion + " return 1;"));
    ASSERT_TRUE(pump_until([&] { return held != nullptr; })) << companion;
    ASSERT_TRUE(load_page(*shell));
    held->resolve(Reply::json(Json("stale")));
    held.reset();
    EXPECT_EQ(js(*shell, R"(return [await window.__QUORVEL__.invoke("x"), window.late ?? null];)"),
              JsonIn::parse(R"(["fresh", null])"))
        << companion;
  }
}

TEST_F(ShellTest, EventsReachEveryListenerUntilUnlistened) {
  ASSERT_TRUE(run_js(*shell, R"(
    const q = window.__QUORVEL__;
    window.got = { a: [], b: [] };
    window.stopA = q.listen("dock-changed", (p) => window.got.a.push(p));
    q.listen("dock-changed", (p) => window.got.b.push(p));
    q.listen("dock-changed", () => { throw new Error("a failing listener"); });
    return 1;)"));
  auto events = shell->events();
  // From a worker, as the watchers send them.
  std::thread([&] { ASSERT_TRUE(events->emit("dock-changed", Json{{"dock", "top"}})); }).join();
  ASSERT_TRUE(pump_until([&] { return js(*shell, "return window.got.b.length;") == 1; }));
  ASSERT_TRUE(run_js(*shell, "window.stopA(); return 1;"));
  ASSERT_TRUE(events->emit("dock-changed", Json{{"dock", "left"}}));
  ASSERT_TRUE(pump_until([&] { return js(*shell, "return window.got.b.length;") == 2; }));
  EXPECT_EQ(js(*shell, "return window.got;"),
            JsonIn::parse(R"({"a": [{"dock": "top"}], "b": [{"dock": "top"}, {"dock": "left"}]})"));
}

// A page hears of no change that came before it listened: the host is told when the page starts
// to listen to an event (its first listener, or a first one again after all left), and what it
// sends then reaches the new listener.
TEST_F(ShellTest, AListenerThatStartsHearsTheStateTheHostTellsThen) {
  std::vector<std::string> told;
  auto events = shell->events();
  shell->set_listen_handler([&](std::string_view event) {
    told.emplace_back(event);
    if (event == "notch-hover") (void)events->emit("notch-hover", Json(true));
  });
  ASSERT_TRUE(run_js(*shell, R"(
    const q = window.__QUORVEL__;
    window.got = [];
    window.stopA = q.listen("notch-hover", (p) => window.got.push(["a", p]));
    window.stopB = q.listen("notch-hover", (p) => window.got.push(["b", p]));
    q.listen("osd", () => {});
    return 1;)"));
  ASSERT_TRUE(pump_until([&] { return told.size() == 2 && js(*shell, "return window.got.length;") == 2; }));
  EXPECT_EQ(told, (std::vector<std::string>{"notch-hover", "osd"})) << "once per event, not per listener";
  EXPECT_EQ(js(*shell, "return window.got;"), JsonIn::parse(R"([["a", true], ["b", true]])"));

  ASSERT_TRUE(run_js(*shell, R"(
    window.stopA(); window.stopB();
    window.__QUORVEL__.listen("notch-hover", (p) => window.got.push(["c", p]));
    return 1;)"));
  ASSERT_TRUE(pump_until([&] { return told.size() == 3 && js(*shell, "return window.got.length;") == 3; }));
  EXPECT_EQ(js(*shell, "return window.got[2];"), JsonIn::parse(R"(["c", true])"));

  // A new page listens afresh.
  ASSERT_TRUE(load_page(*shell));
  ASSERT_TRUE(run_js(*shell, R"(window.__QUORVEL__.listen("notch-hover", () => {}); return 1;)"));
  ASSERT_TRUE(pump_until([&] { return told.size() == 4; }));
  shell->set_listen_handler(nullptr);
}

TEST_F(ShellTest, EventNamesAreChecked) {
  auto events = shell->events();
  for (const char* bad : {"", "bad name", "a\"b", "x');alert(1);//", "ünïcode"}) {
    EXPECT_FALSE(events->emit(bad, nullptr)) << bad;
  }
  EXPECT_TRUE(events->emit("plugin:x/y_z-1", nullptr));
}

TEST_F(ShellTest, HostileEventPayloadsArriveIntactAndDoNotRun) {
  ASSERT_TRUE(run_js(*shell, R"(
    window.pwned = 0;
    window.got = [];
    window.__QUORVEL__.listen("osd", (p) => window.got.push(JSON.stringify(p)));
    return 1;)"));
  std::vector<Json> payloads = {
      "</script><script>window.pwned = 1</script>",
      "'); window.pwned = 1; ('",
      "\"); window.pwned = 1; (\"",
      "${window.pwned = 1}`",
      "line\u2028separator\u2029paragraph",
      "back\\slash \\\" \\u0041 \n\t\r",
      Json::parse(R"({"__proto__": {"polluted": true}, "constructor": 1})"),
      Json::array({nullptr, true, 1e300, -0.5, "\x01\x1f"}),
  };
  for (const auto& p : payloads) ASSERT_TRUE(shell->events()->emit("osd", p));
  ASSERT_TRUE(pump_until([&] { return js(*shell, "return window.got.length;") == payloads.size(); }));
  JsonIn got = js(*shell, "return window.got;");
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(JsonIn::parse(got[i].get<std::string>()), JsonIn::parse(dump_compact(payloads[i]))) << i;
  }
  EXPECT_EQ(js(*shell, "return [window.pwned, ({}).polluted ?? null];"), JsonIn::parse("[0, null]"));

  // Bytes that are not UTF-8 are replaced, not passed on or dropped with the whole event.
  ASSERT_TRUE(shell->events()->emit("osd", Json(std::string("ok \xff\xfe end"))));
  ASSERT_TRUE(pump_until([&] { return js(*shell, "return window.got.length;") == payloads.size() + 1; }));
  EXPECT_EQ(js(*shell, "return JSON.parse(window.got.at(-1));"), "ok \uFFFD\uFFFD end");
}

TEST_F(ShellTest, AFrameOfAnotherOriginCannotReachTheHost) {
  bool probed = false;
  handle = [&probed](CommandCall& call) {
    probed = probed || call.name == "probe";
    call.reply->resolve(Reply::null());
    return true;
  };
  JsonIn got = js(*shell, R"(
    return await new Promise((resolve) => {
      window.addEventListener("message", (e) => resolve(e.data), { once: true });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = '<script src="quorvel://app/frame-probe.js"></scr' + 'ipt>';
      document.body.appendChild(frame);
    });)");
  EXPECT_EQ(got["hasBridge"], false);
  EXPECT_EQ(got["parentBridge"], "blocked");
  EXPECT_EQ(got["direct"], "rejected: This frame may not call the host.");
  EXPECT_FALSE(probed);

  // Frames of the app's own origin do not get a bridge of their own either: it lives in the top frame.
  EXPECT_EQ(js(*shell, R"(
    const frame = document.createElement("iframe");
    frame.src = "/about.html";
    await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
    return "__QUORVEL__" in frame.contentWindow;)"),
            false);
}

TEST_F(ShellTest, ThePageCannotLeaveTheAppOriginOrOpenWindows) {
  EXPECT_EQ(js(*shell, R"(
    window.stillHere = true;
    const opened = [window.open("https://example.com/"), window.open("/about.html")];
    setTimeout(() => { location.href = "https://example.com/"; }, 0);
    return opened.map((w) => w === null);)"),
            JsonIn::parse("[true, true]"));
  // A refusal leaves nothing to wait for, so give the attempt time to be decided.
  pump_for(std::chrono::milliseconds(700));
  EXPECT_EQ(js(*shell, "return [window.stillHere === true, location.href];"),
            JsonIn::parse(R"([true, "quorvel://app/"])"));

  // Navigation inside the app origin goes ahead.
  ASSERT_TRUE(run_js(*shell, R"(location.href = "/about"; return 1;)"));
  EXPECT_TRUE(pump_until([&] {
    auto kind = run_js(*shell, "return document.getElementById('kind')?.textContent;");
    return kind && *kind == "\"about\"";
  }));
}

// What the page's download links do, as the usage export and the image export write them; the
// page keeps the object URL until the host answers. `saveRevoked` links to an object URL that is
// already gone, so WebKit fails the download before it asks where to save it.
constexpr const char* kSaveScript = R"(
  window.save = (name, parts, type) => {
    const url = URL.createObjectURL(new Blob(parts, { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.click();
    return url;
  };
  window.saveRevoked = (name) => {
    const url = URL.createObjectURL(new Blob(["gone"]));
    URL.revokeObjectURL(url);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.click();
    return url;
  };
  window.saveLink = (href, name) => {
    const a = document.createElement("a");
    a.href = href;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  return 1;)";

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A saved file appears whole under its name (it is linked there once written), so its presence
// is the end of the save.
bool wait_for_file(const std::filesystem::path& path) {
  return pump_until([&] { return std::filesystem::exists(path); }, std::chrono::seconds(20));
}

TEST_F(ShellTest, ThePagesDownloadsAreSavedWithTheirBytesAndNeverReplaceAFile) {
  std::filesystem::remove_all(downloads());
  ASSERT_TRUE(run_js(*shell, kSaveScript));
  // A NUL and a byte that is not UTF-8 among the text, sized by the literal (its own NUL left out).
  constexpr char kCsv[] = "day,app,seconds\n2026-03-03,Editor,60\n\0\xff";
  const std::string csv(kCsv, sizeof kCsv - 1);
  ASSERT_TRUE(run_js(*shell, R"(save("quorvel-usage.csv", [new Uint8Array([)" + [&] {
    std::string list;
    for (unsigned char c : csv) list += std::to_string(c) + ",";
    return list;
  }() + R"(])], "text/csv"); return 1;)"));
  ASSERT_TRUE(wait_for_file(downloads() / "quorvel-usage.csv"));
  EXPECT_EQ(bytes_of(downloads() / "quorvel-usage.csv"), csv);

  // The same name again: a numbered name, the first file untouched.
  ASSERT_TRUE(run_js(*shell, R"(save("quorvel-usage.csv", ["second"], "text/csv"); return 1;)"));
  ASSERT_TRUE(wait_for_file(downloads() / "quorvel-usage (1).csv"));
  EXPECT_EQ(bytes_of(downloads() / "quorvel-usage (1).csv"), "second");
  EXPECT_EQ(bytes_of(downloads() / "quorvel-usage.csv"), csv);

  // A data: link, and a page name that tries to leave the folder. (One at a time: a second
  // navigation in the same turn would cancel the first, in any browser.)
  ASSERT_TRUE(run_js(*shell, R"(saveLink("data:application/json;base64,eyJhIjoxfQ==", "quorvel-usage.json"); return 1;)"));
  ASSERT_TRUE(wait_for_file(downloads() / "quorvel-usage.json"));
  EXPECT_EQ(bytes_of(downloads() / "quorvel-usage.json"), R"({"a":1})");
  ASSERT_TRUE(run_js(*shell, R"(save("../../escape.txt", ["kept inside"], "text/plain"); return 1;)"));
  // Four saved files and no temporary one (hidden while it is written) left beside them.
  auto settled = [&] {
    auto names = names_in(downloads());
    return names.size() == 4 && std::none_of(names.begin(), names.end(), [](auto& n) { return n.front() == '.'; });
  };
  ASSERT_TRUE(pump_until(settled, std::chrono::seconds(20))) << ::testing::PrintToString(names_in(downloads()));
  EXPECT_TRUE(names_in(downloads())[0].ends_with("escape.txt")) << names_in(downloads())[0];
  EXPECT_FALSE(std::filesystem::exists(data->path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(downloads().parent_path().parent_path() / "escape.txt"));

  // The page stayed where it was, and no staged copy is left behind.
  EXPECT_EQ(js(*shell, "return location.href;"), "quorvel://app/");
  ASSERT_TRUE(pump_until([&] {
    for (const std::string& name : names_in(data->path() / "tmp" / ("quorvel-" + std::to_string(getuid()))))
      if (name.starts_with("download-")) return false;
    return true;
  }));
}

// Listens to both answers, in the order they come.
constexpr const char* kListenScript = R"(
  window.answers = [];
  window.__QUORVEL__.listen("download-saved", (p) => window.answers.push(p));
  window.__QUORVEL__.listen("download-failed", (p) => window.answers.push(p));
  return 1;)";

// The page learns how each of its saves ended, by the address of the download, so it shows "Saved"
// only for a file that is there, under the name the file got.
TEST_F(ShellTest, ASavedDownloadIsToldToThePageWithTheNameItGot) {
  std::filesystem::remove_all(downloads());
  ASSERT_TRUE(run_js(*shell, kSaveScript));
  ASSERT_TRUE(run_js(*shell, kListenScript));
  auto answers = [&] { return js(*shell, "return window.answers;"); };
  // One at a time, as the page saves.
  const char* names[] = {"beach-qv.webp", "beach-qv.webp", "Quorvel 2026-03-03 14-05-09-qv.png"};
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    urls.push_back(js(*shell, "return save(" + json_string(names[i]) + R"(, ["x"], "image/webp");)"));
    ASSERT_TRUE(pump_until([&] { return answers().size() == i + 1; }, std::chrono::seconds(20)));
  }
  EXPECT_EQ(answers(), JsonIn::array({
                           {{"url", urls[0]}, {"name", "beach-qv.webp"}, {"savedName", "beach-qv.webp"}},
                           {{"url", urls[1]}, {"name", "beach-qv.webp"}, {"savedName", "beach-qv (1).webp"}},
                           {{"url", urls[2]},
                            {"name", "Quorvel 2026-03-03 14-05-09-qv.png"},
                            {"savedName", "Quorvel 2026-03-03 14-05-09-qv.png"}},
                       }));
  EXPECT_EQ(names_in(downloads()), (std::vector<std::string>{"Quorvel 2026-03-03 14-05-09-qv.png", "beach-qv (1).webp",
                                                             "beach-qv.webp"}));

  // A folder that refuses the file: the failure alone, for that download.
  std::filesystem::remove_all(downloads());
  { std::ofstream(downloads()) << "not a folder"; }
  std::string refused = js(*shell, R"(return save("beach-qv.webp", ["x"], "image/webp");)");
  ASSERT_TRUE(pump_until([&] { return answers().size() == 4; }, std::chrono::seconds(20)));
  EXPECT_EQ(answers()[3]["url"], refused);
  EXPECT_EQ(answers()[3]["name"], "beach-qv.webp");
  EXPECT_TRUE(answers()[3].contains("message"));
  EXPECT_FALSE(answers()[3].contains("savedName"));
  std::filesystem::remove(downloads());
}

// WebKit can fail a download before it asks where to save it, so before the shell learns its name.
// The answer still reaches the save that started it, by its address, and a later save of the same
// name gets its own answer.
TEST_F(ShellTest, ADownloadThatFailsBeforeItIsNamedIsAnsweredByItsAddress) {
  std::filesystem::remove_all(downloads());
  ASSERT_TRUE(run_js(*shell, kSaveScript));
  ASSERT_TRUE(run_js(*shell, kListenScript));
  auto answers = [&] { return js(*shell, "return window.answers;"); };

  std::string gone = js(*shell, R"(return saveRevoked("beach-qv.png");)");
  ASSERT_TRUE(pump_until([&] { return answers().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(answers()[0],
            JsonIn({{"url", gone}, {"name", ""}, {"message", "Couldn't save the download: the download failed."}}));

  std::string kept = js(*shell, R"(return save("beach-qv.png", ["png"], "image/png");)");
  ASSERT_TRUE(pump_until([&] { return answers().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(answers()[1], JsonIn({{"url", kept}, {"name", "beach-qv.png"}, {"savedName", "beach-qv.png"}}));
  EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"beach-qv.png"});
  // Exactly one answer each: nothing more comes for the failed one.
  pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(answers().size(), 2u);
}

TEST_F(ShellTest, DownloadsNotStartedByTheAppPageAreRefused) {
  std::filesystem::remove_all(downloads());
  auto server = testing::TestServer::start(testing::TestServer::Scheme::Http);
  server->on("/report.csv", [](const testing::RecordedRequest&) { return testing::TestResponse::text("remote"); });
  ASSERT_TRUE(run_js(*shell, kSaveScript));
  ASSERT_TRUE(run_js(*shell, kListenScript));

  // A frame of another origin (sandboxed, downloads allowed) saving its own blob.
  EXPECT_EQ(js(*shell, R"(
    return await new Promise((resolve) => {
      window.addEventListener("message", (e) => resolve(e.data), { once: true });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts allow-downloads");
      frame.srcdoc = '<body><script src="quorvel://app/frame-download.js"></scr' + 'ipt></body>';
      document.body.appendChild(frame);
    });)"),
            "tried");
  // A download the view is asked for from the network, not by the page.
  std::string remote = server->base_url() + "/report.csv";
  webkit_web_view_download_uri(shell_web_view(*shell), remote.c_str());

  // The page's own download comes after both and is saved; nothing else is, anywhere.
  ASSERT_TRUE(run_js(*shell, R"(save("sentinel.txt", ["mine"], "text/plain"); return 1;)"));
  ASSERT_TRUE(wait_for_file(downloads() / "sentinel.txt"));
  pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(names_in(downloads()), std::vector<std::string>{"sentinel.txt"});
  // WebKit on its own would have put them in the home folder.
  std::vector<std::string> strays;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data->path())) {
    std::string name = entry.path().filename().string();
    if (name.find("report") != std::string::npos || name.find("foreign") != std::string::npos)
      strays.push_back(entry.path().string());
  }
  EXPECT_EQ(strays, std::vector<std::string>{});
  // A refused download of the view is answered too, so nothing waits for it.
  JsonIn answers = js(*shell, "return window.answers;");
  EXPECT_NE(std::find(answers.begin(), answers.end(),
                      JsonIn({{"url", remote},
                              {"name", ""},
                              {"message", "Couldn't save the download: only the app's own files are saved."}})),
            answers.end())
      << dump_compact(answers);
}

TEST_F(ShellTest, ASaveThatFailsIsToldToThePageAndLeavesNothing) {
  ASSERT_TRUE(run_js(*shell, kSaveScript));
  ASSERT_TRUE(run_js(*shell, R"(
    window.failures = [];
    window.__QUORVEL__.listen("download-failed", (p) => window.failures.push(p));
    return 1;)"));
  auto failures = [&] { return js(*shell, "return window.failures;"); };

  // The download folder's place is taken by a file.
  std::filesystem::remove_all(downloads());
  { std::ofstream(downloads()) << "not a folder"; }
  std::string url = js(*shell, R"(return save("a.txt", ["text"], "text/plain");)");
  ASSERT_TRUE(pump_until([&] { return failures().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(failures()[0], JsonIn({{"url", url},
                                   {"name", "a.txt"},
                                   {"message", "Couldn't save a.txt: " + downloads().string() + " is not a folder."}}));
  EXPECT_EQ(bytes_of(downloads()), "not a folder");
  std::filesystem::remove(downloads());

  // The disk takes no more than 64 KiB from this process (as a full disk would stop the write).
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_TRUE(run_js(*shell, R"(save("big.bin", [new Uint8Array(256 * 1024)], "application/octet-stream"); return 1;)"));
  bool told = pump_until([&] { return failures().size() == 2; }, std::chrono::seconds(20));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(told);
  EXPECT_EQ(failures()[1]["message"], "Couldn't save big.bin: the file is too large for the download folder's disk.");
  EXPECT_EQ(names_in(downloads()), std::vector<std::string>{});  // no partial file, no temporary
}

TEST_F(ShellTest, WindowOpenGoesToTheLinkOpenerAndMakesNoWindow) {
  std::vector<std::string> opened;
  shell->set_link_opener([&opened](std::string_view url) {
    opened.emplace_back(url);
    return true;
  });
  handle = [](CommandCall& call) {
    call.reply->resolve(Reply::json(Json(false)));  // the host's open_url refused it
    return true;
  };
  // As the update banner and the feedback row do it: after awaiting the host, so without a click.
  EXPECT_EQ(js(*shell, R"(
    window.stillHere = true;
    await window.__QUORVEL__.invoke("open_url", {url: "x"});
    return [window.open("HTTPS://Example.COM/get it?v=2", "_blank", "noopener,noreferrer"),
            window.open("/about.html", "_blank")].map((w) => w === null);)"),
            JsonIn::parse("[true, true]"));
  ASSERT_TRUE(pump_until([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/get%20it?v=2", "quorvel://app/about.html"}));
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(js(*shell, "return [window.stillHere === true, location.href];"),
            JsonIn::parse(R"([true, "quorvel://app/"])"));
}

TEST_F(ShellTest, TheAppOriginIsSecureAndServedUnderItsPolicy) {
  JsonIn got = js(*shell, R"(
    const page = await fetch("/no/such/deep/link");
    const wav = await fetch("/sounds/rain.wav");
    const named = await fetch("/files/na%C3%AFve%20name.txt");
    return {
      secure: window.isSecureContext,
      origin: location.origin,
      inlineRan: window.inlineRan ?? false,
      bridge: "__QUORVEL__" in window,
      fallback: [page.headers.get("content-type"), (await page.text()).includes('id="kind">index<')],
      policy: page.headers.get("content-security-policy")?.includes("script-src 'self' 'wasm-unsafe-eval' blob:"),
      wav: [wav.headers.get("content-type"), (await wav.arrayBuffer()).byteLength, wav.headers.get("content-security-policy")],
      named: await named.text(),
    };)");
  EXPECT_EQ(got, JsonIn::parse(R"({
    "secure": true, "origin": "quorvel://app", "inlineRan": false, "bridge": true,
    "fallback": ["text/html", true], "policy": true,
    "wav": ["audio/wav", 28, null], "named": "spaced and accented name\n"})"));
}

TEST_F(ShellTest, TheNotchWindowReportsMovesAndVisibilityToItsWatchers) {
  auto window = shell->notch_window();
  ASSERT_TRUE(window);
  // The watcher stays with the window after this test, so what it records outlives the test too.
  struct Seen {
    std::vector<PixelRect> frames;
    std::vector<bool> shown;
  };
  auto seen = std::make_shared<Seen>();
  ASSERT_TRUE(window->watch_geometry([seen, weak = std::weak_ptr<NotchWindow>(window)] {
    if (auto w = weak.lock()) {
      seen->frames.push_back(w->frame());
      seen->shown.push_back(w->is_visible());
    }
  }));
  window->page_reported();  // the fixture page draws no notch: nothing to wait for before the map
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(pump_until([&] { return !seen->shown.empty() && seen->shown.back(); }));
  ASSERT_TRUE(window->set_frame({40, 0, 860, 680}));
  ASSERT_TRUE(pump_until([&] { return seen->frames.back().x == 40; }));
  EXPECT_EQ(seen->frames.back(), (PixelRect{40, 0, 860, 680}));
  ASSERT_TRUE(window->hide());
  ASSERT_TRUE(pump_until([&] { return !seen->shown.back(); }));
  ASSERT_TRUE(window->set_frame({0, 0, 860, 680}));
  ASSERT_TRUE(pump_until([&] { return seen->frames.back().x == 0; }));
}

TEST_F(ShellTest, TheNotchWindowIsDefinedAndItsInputShapeFollowsThePort) {
  auto window = shell->notch_window();
  ASSERT_TRUE(window);
  GtkWindow* gtk = shell_gtk_window(*shell);
  EXPECT_FALSE(window->is_visible());
  EXPECT_STREQ(gtk_window_get_title(gtk), "Quorvel");
  EXPECT_FALSE(gtk_window_get_decorated(gtk));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gtk));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(gtk));
  EXPECT_FALSE(gtk_window_get_focus_on_map(gtk));
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(gtk)), gdk_screen_get_rgba_visual(gdk_screen_get_default()));
  EXPECT_TRUE(gtk_widget_get_app_paintable(GTK_WIDGET(gtk)));
  PixelRect frame = window->frame();
  EXPECT_EQ((std::array{frame.x, frame.y, frame.width, frame.height}), (std::array{0, 0, 860, 680}));

  window->page_reported();  // the fixture page draws no notch: nothing to wait for before the map
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk)); }));
  EXPECT_TRUE(window->is_visible());
  auto xid = window->native_handle();
  ASSERT_TRUE(xid);
  Display* x = XOpenDisplay(XvfbEnvironment::server->display().c_str());
  ASSERT_NE(x, nullptr);
  auto input_rects = [&] {
    gdk_display_sync(gdk_display_get_default());  // the shape request has reached the server
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, static_cast<Window>(*xid), ShapeInput, &count, &ordering);
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
  };
  using Rects = std::vector<std::array<int, 4>>;

  // What a window manager reads: a dock (above application windows by its type, without the
  // "above" state), out of taskbar and pager, a fixed size.
  auto atom_names = [&](const char* property) {
    std::set<std::string> names;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* atoms = nullptr;
    XGetWindowProperty(x, static_cast<Window>(*xid), XInternAtom(x, property, False), 0, 64, False, XA_ATOM, &type,
                       &format, &count, &after, &atoms);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(x, reinterpret_cast<Atom*>(atoms)[i]);
      names.insert(name);
      XFree(name);
    }
    if (atoms) XFree(atoms);
    return names;
  };
  auto net_wm_state = [&] { return atom_names("_NET_WM_STATE"); };
  EXPECT_EQ(atom_names("_NET_WM_WINDOW_TYPE"), std::set<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
  if (XvfbEnvironment::has_window_manager) {
    pump_until([&] { return net_wm_state().size() >= 2; });  // the WM takes the window over
    EXPECT_EQ(net_wm_state(), (std::set<std::string>{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));
  }
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x, static_cast<Window>(*xid), &hints, &supplied));
  EXPECT_EQ((std::array{hints.min_width, hints.min_height, hints.max_width, hints.max_height}),
            (std::array{860, 680, 860, 680}));

  ASSERT_TRUE(window->set_click_through(true));
  EXPECT_EQ(input_rects(), Rects{});
  ASSERT_TRUE(window->set_input_region(PixelRect{286, 0, 292, 54}));
  EXPECT_EQ(input_rects(), (Rects{{286, 0, 292, 54}}));
  ASSERT_TRUE(window->set_click_through(false));
  EXPECT_EQ(input_rects(), (Rects{{0, 0, 860, 680}}));

  ASSERT_TRUE(window->set_frame(PixelRect{100, 20, 640, 400}));
  ASSERT_TRUE(pump_until([&] {
    int w = 0, h = 0;
    gtk_window_get_size(gtk, &w, &h);
    return w == 640 && h == 400;
  }));
  frame = window->frame();
  EXPECT_EQ((std::array{frame.x, frame.y, frame.width, frame.height}), (std::array{100, 20, 640, 400}));
  window->reassert_topmost();
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(window->is_visible());
  ASSERT_TRUE(window->set_frame(PixelRect{0, 0, 860, 680}));
  XCloseDisplay(x);
}

// A notch window of its own, not the shared shell's: its first map is held once per window.
class NotchWindowFirstMap : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    x = XOpenDisplay(XvfbEnvironment::server->display().c_str());
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    discard();
    if (x) XCloseDisplay(x);
  }

  void discard() {
    notch.reset();
    if (gtk) gtk_widget_destroy(GTK_WIDGET(gtk));
    gtk = nullptr;
  }

  // A fresh window, never shown.
  void make(std::chrono::milliseconds hold_limit = GtkNotchWindow::kFirstMapHoldLimit) {
    discard();
    gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(gtk, 200, 40);
    gtk_widget_realize(GTK_WIDGET(gtk));
    notch = std::make_unique<GtkNotchWindow>(gtk, hold_limit);
  }

  // Whether GTK has asked for the map (synchronous, so a map asked for too early shows at once).
  bool asked_to_map() const { return gtk_widget_get_visible(GTK_WIDGET(gtk)) || gtk_widget_get_mapped(GTK_WIDGET(gtk)); }

  // Whether the X server has the window on the screen.
  bool viewable() {
    gdk_display_sync(gdk_display_get_default());
    XWindowAttributes attributes{};
    auto xid = notch->native_handle();
    return xid && XGetWindowAttributes(x, static_cast<Window>(*xid), &attributes) &&
           attributes.map_state == IsViewable;
  }

  // What the main loop has ready runs now; nothing is waited for.
  static void run_ready() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

  Display* x = nullptr;
  GtkWindow* gtk = nullptr;
  std::unique_ptr<GtkNotchWindow> notch;
};

TEST_F(NotchWindowFirstMap, AShowBeforeThePagesReportWaitsForItAndAHideTakesItBack) {
  make();
  ASSERT_TRUE(notch->show());
  run_ready();
  EXPECT_FALSE(asked_to_map());
  EXPECT_FALSE(viewable());
  EXPECT_TRUE(notch->is_visible());  // shown as far as placement is concerned
  EXPECT_FALSE(notch->is_on_screen());  // not for the tray: the user sees nothing yet
  notch->page_reported();
  ASSERT_TRUE(pump_until([&] { return viewable(); }));
  EXPECT_TRUE(notch->is_visible());
  EXPECT_TRUE(notch->is_on_screen());
  // Once the page has reported, nothing is held: hidden and shown again, it maps at once.
  ASSERT_TRUE(notch->hide());
  ASSERT_TRUE(notch->show());
  EXPECT_TRUE(asked_to_map());

  // A hide before the report: the report maps nothing, and the next show maps at once.
  make();
  ASSERT_TRUE(notch->show());
  ASSERT_TRUE(notch->hide());
  EXPECT_FALSE(notch->is_visible());
  notch->page_reported();
  run_ready();
  EXPECT_FALSE(asked_to_map());
  EXPECT_FALSE(viewable());
  EXPECT_FALSE(notch->is_visible());
  ASSERT_TRUE(notch->show());
  EXPECT_TRUE(asked_to_map());
  ASSERT_TRUE(pump_until([&] { return viewable(); }));
}

TEST_F(NotchWindowFirstMap, APageThatNeverReportsGetsItsWindowAfterTheLimit) {
  make(std::chrono::milliseconds(50));
  ASSERT_TRUE(notch->show());
  EXPECT_FALSE(asked_to_map());
  ASSERT_TRUE(pump_until([&] { return viewable(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(notch->is_visible());
  notch->page_reported();  // late: changes nothing
  EXPECT_TRUE(viewable());
}

// The run loop: the setup step comes first, exit codes come back, a setup failure stops it.
class ShellRunTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_DISPLAY(); }
  testing::TempDir data;
};

TEST_F(ShellRunTest, SetupRunsFirstOnTheMainThreadAndExitReturnsTheCode) {
  auto created = Shell::create({.assets = &shell_test_site(), .web_data_dir = data.path()});
  ASSERT_TRUE(created) << created.error();
  Shell& shell = **created;
  std::vector<std::string> order;
  auto main_thread = std::this_thread::get_id();
  shell.set_setup([&]() -> Status {
    order.push_back(std::this_thread::get_id() == main_thread ? "setup on main" : "setup elsewhere");
    shell.event_loop()->post([&] { order.push_back("posted task"); });
    return {};
  });
  std::thread quitter;
  shell.set_command_handler([&](CommandCall& call) {
    order.push_back("command " + call.name);
    call.reply->resolve(Reply::null());
    quitter = std::thread([&shell] { EXPECT_TRUE(shell.request_exit(3)); });
    return true;
  });
  // The page calls the host as soon as it loads (the fixture page does not; this script does).
  g_signal_connect(shell_web_view(shell), "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) {
                       webkit_web_view_evaluate_javascript(v, "window.__QUORVEL__.invoke('hello')", -1, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
                     }
                   }),
                   nullptr);
  auto code = shell.run();
  quitter.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup on main", "posted task", "command hello"}));
  // The loop has ended: it takes no more work.
  EXPECT_FALSE(shell.event_loop()->post([] {}));
  EXPECT_FALSE(shell.request_exit(0));
}

TEST_F(ShellRunTest, ASetupFailureIsReturnedAndTheLoopNeverRuns) {
  auto created = Shell::create({.assets = &shell_test_site(), .web_data_dir = data.path()});
  ASSERT_TRUE(created) << created.error();
  bool ran = false;
  (*created)->event_loop()->post([&] { ran = true; });
  (*created)->set_setup([]() -> Status { return fail("usage db: disk I/O error"); });
  auto code = (*created)->run();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "usage db: disk I/O error");
  EXPECT_FALSE(ran);
}

TEST_F(ShellRunTest, LocalStorageOutlivesTheShell) {
  for (int run = 0; run < 2; ++run) {
    auto created = Shell::create({.assets = &shell_test_site(), .web_data_dir = data.path()});
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(load_page(**created));
    if (run == 0) {
      ASSERT_TRUE(run_js(**created, R"(localStorage.setItem("quorvel.settings", '{"look":"deck"}'); return 1;)"));
    } else {
      EXPECT_EQ(js(**created, R"(return localStorage.getItem("quorvel.settings");)"), R"({"look":"deck"})");
    }
  }
}

TEST_F(ShellRunTest, TheEmbeddedInterfaceLoadsAndReportsItsHitArea) {
  // The interface built into this binary: the real one, or the placeholder page.
  auto created = Shell::create({.web_data_dir = data.path()});
  ASSERT_TRUE(created) << created.error();
  std::optional<JsonIn> hit;
  (*created)->set_command_handler([&hit](CommandCall& call) {
    if (call.name != "set_hit_rect") return false;
    hit = call.args;
    call.reply->resolve(Reply::null());
    return true;
  });
  ASSERT_TRUE(load_page(**created));
  ASSERT_TRUE(pump_until([&] { return hit.has_value(); }));
  EXPECT_TRUE((*hit)["width"].is_number() && (*hit)["height"].is_number()) << hit->dump();
  EXPECT_GT((*hit)["width"].get<double>(), 28);
}

}  // namespace
}  // namespace quorvel
