// What each quick action, link, named target and file reveal starts, with recording launchers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/commands/launch.hpp"
#include "app/dispatcher.hpp"
#include "fakes/recording_reply.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

// Every launch as one line: "open <target>", "start <program> <arg>...", "lock", ...
struct Log {
  std::vector<std::string> lines;
};

// Stands in for the shell opener. It starts nothing, logs "open <target>" and always reports
// success, so any false answer in these tests comes from open_url's own checks and never from the
// opener.
class RecordingLauncher final : public Launcher {
 public:
  explicit RecordingLauncher(Log& log) : log_(log) {}
  bool open_with_shell_start(std::string_view target) override {
    log_.lines.push_back("open " + std::string(target));
    return true;
  }

 private:
  // A reference, so the Log must outlive the launcher. Rig declares its log first for this reason.
  Log& log_;
};

// Shell actions that log instead of running anything. Each case sets installed, editor and
// file_manager to decide which tools exist.
class RecordingActions final : public ShellActions {
 public:
  explicit RecordingActions(Log& log) : log_(log) {}
  // Empty by default, so a fresh Rig reports no program installed until a case adds some.
  std::set<std::string> installed;
  bool editor = true;
  bool file_manager = true;

  bool lock_session() override { return record("lock"); }
  bool suspend() override { return record("suspend"); }
  bool program_installed(std::string_view program) override { return installed.contains(std::string(program)); }
  // Program and arguments are joined with single spaces, so "start flameshot gui" shows the
  // argument vector too. An argument that itself holds a space would read like two arguments in
  // the log.
  bool start_program(std::string_view program, const std::vector<std::string>& args) override {
    std::string line = "start " + std::string(program);
    for (const auto& a : args) line += " " + a;
    return record(line);
  }
  // Short-circuits: with editor off, nothing is logged and false comes back. This is how a missing
  // text editor is seen.
  bool start_text_editor() override { return editor && record("editor"); }
  // With file_manager off, nothing is logged and false comes back. RevealFile uses this to watch
  // reveal_file fall back to opening the folder.
  bool show_item_in_folder(std::string_view path) override {
    return file_manager && record("show " + std::string(path));
  }

 private:
  // Takes the line by value and moves it into the log. It always answers true, so a fake action
  // fails only through the editor or file_manager switches.
  bool record(std::string line) {
    log_.lines.push_back(std::move(line));
    return true;
  }
  Log& log_;
};

// A speaker whose mute can be flipped.
class FakeSpeaker final : public AudioEndpoints {
 public:
  // Set by set_mute whatever the direction or role, and read back by is_muted. The dispatcher test
  // reads it directly to see that a mute reached the speaker.
  bool muted = false;
  MuteReading is_muted(AudioDirection) override { return muted ? MuteReading::Muted : MuteReading::NotMuted; }
  std::optional<float> volume_scalar() override { return 0.5f; }
  bool set_mute(AudioDirection, AudioRole, bool mute) override {
    muted = mute;
    return true;
  }
  bool set_volume_scalar(float) override { return true; }
};

// Members are built in order: the log, then the two fakes bound to it, then ports holding the
// fakes' addresses. A copied Rig would still point at the original's fakes, so each case builds
// its own.
struct Rig {
  Log log;
  RecordingLauncher launcher{log};
  RecordingActions actions{log};
  LaunchPorts ports{&launcher, &actions, {}};
};

// Each case gets a fresh Rig, so nothing logged by one case leaks into the next. The answer is
// open_url's result, and launched is the exact log it must leave.
TEST(OpenUrl, RulesTable) {
  testing::TempDir dir;
  // A real file whose name holds a space, so the file cases show the path reaches the opener as
  // one target, not split at the space.
  const std::string file = (dir.path() / "shelf report.pdf").string();
  std::ofstream(file) << "%PDF";
  const std::string dangling = (dir.path() / "dangling").string();
  // The link itself exists but its target "gone" never does; open_url must answer false for it.
  std::filesystem::create_symlink(dir.path() / "gone", dangling);
  // Fixes the home folder so that "Explorer" has a known target: it must log "open /home/ada".
  testing::ScopedEnv home("HOME", "/home/ada");

  struct Case {
    std::string url;
    bool answer;
    std::vector<std::string> launched;
  };
  const Case cases[] = {
      {"  https://example.com/a?b=1&c=2 \n", true, {"open https://example.com/a?b=1&c=2"}},
      {"http://localhost:8080", true, {"open http://localhost:8080/"}},  // handed over normalised
      {"HTTPS://EXAMPLE.COM", false, {}},  // the scheme check is case-sensitive
      // Pasted with no-break, ideographic and other Unicode spaces around it.
      {"\u00A0https://example.com/x\u00A0\u2009", true, {"open https://example.com/x"}},
      {"\u3000\u2028 https://example.com/y \u0085", true, {"open https://example.com/y"}},
      {"https://example.com/a\u00A0b", true, {"open https://example.com/a%C2%A0b"}},  // inside: part of it
      // Malformed links are refused rather than handed over.
      {"https://[", false, {}},
      {"https://example.com:99999/", false, {}},
      {"https://exa mple.com/", false, {}},
      {std::string("https://evil.example") + '\0' + ".example.com/", false, {}},
      {"http://", false, {}},
      // Control characters never reach the handler raw.
      {"https://example.com/a\r\nb", true, {"open https://example.com/ab"}},
      {std::string("https://example.com/a") + '\0' + "b", true, {"open https://example.com/a%00b"}},
      {"https://example.com/a b\"<>", true, {"open https://example.com/a%20b%22%3C%3E"}},
      {file, true, {"open " + file}},      // an existing file, spaces and all, as one argument
      {" " + file + " ", true, {"open " + file}},
      {file + '\0' + ".txt", false, {}},  // a NUL would cut the path short
      {dangling, false, {}},  // a link to nothing opens nothing
      {"", false, {}},
      {" \t ", false, {}},
      {"terminal", true, {"start x-terminal-emulator"}},
      {"WT", true, {"start x-terminal-emulator"}},
      {"Explorer", true, {"open /home/ada"}},
      {"nOtEpAd", true, {"editor"}},
      {"calc", false, {}},  // no calculator installed
      {"vscode", true, {"open vscode:"}},
      {"Spotify:", true, {"open spotify:"}},
      {"ms-settings:bluetooth", false, {}},  // no settings tool installed; never the opener
      {"zoommtg:", true, {"open zoommtg:"}},
      {"Slack:", true, {"open Slack:"}},  // trimmed, not lower-cased
      {"zoommtg://zoom.us/join?confno=1", false, {}},
      {"file:///etc/passwd", false, {}},
      {"javascript:alert(1)", false, {}},
      {"notes.txt", false, {}},  // a relative name that is not a file
      {"rm -rf ~; echo", false, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The url is streamed after each check so a failure names the case; several urls hold
    // invisible characters.
    EXPECT_EQ(open_url(rig.ports, c.url), c.answer) << c.url;
    EXPECT_EQ(rig.log.lines, c.launched) << c.url;
  }
}

// Windows Settings pages go to the desktop's own settings tools, started by argument vector; the
// answer is false when none of this desktop's tools is installed, so the page can say so.
TEST(OpenUrl, SettingsPagesOpenTheDesktopsSettingsTools) {
  // desktops are the session's desktop names in order, and installed is what program_installed
  // reports for that case.
  struct Case {
    std::string url;
    std::vector<std::string> desktops;
    std::set<std::string> installed;
    bool answer;
    std::vector<std::string> launched;
  };
  // All six settings tools, so cases using this set show which tool the desktop names alone pick.
  const std::set<std::string> every = {"gnome-control-center", "systemsettings", "blueman-manager",
                                       "xfce4-settings-manager", "mate-control-center", "lxqt-config"};
  // Example: under XFCE, the Bluetooth page starts blueman-manager, while the bare page starts
  // xfce4-settings-manager. With no desktop named, Bluetooth still reaches blueman-manager, but
  // the bare page opens nothing.
  const Case cases[] = {
      {"ms-settings:bluetooth", {"ubuntu", "GNOME"}, every, true, {"start gnome-control-center bluetooth"}},
      {"ms-settings:bluetooth", {"KDE"}, every, true, {"start systemsettings kcm_bluetooth"}},
      {"ms-settings:bluetooth", {"XFCE"}, every, true, {"start blueman-manager"}},
      {" MS-Settings:Bluetooth ", {}, every, true, {"start blueman-manager"}},
      // GNOME's and KDE's tools refuse to run outside their own desktops.
      {"ms-settings:bluetooth", {}, {"gnome-control-center", "systemsettings"}, false, {}},
      {"ms-settings:bluetooth", {"GNOME"}, {"blueman-manager"}, true, {"start blueman-manager"}},
      {"ms-settings:bluetooth", {"GNOME"}, {}, false, {}},
      {"ms-settings:", {"GNOME"}, every, true, {"start gnome-control-center"}},
      {"ms-settings:", {"XFCE"}, every, true, {"start xfce4-settings-manager"}},
      {"ms-settings:", {}, every, false, {}},
      // Pages no tool here shows, and anything after the page name, open nothing.
      {"ms-settings:display", {"GNOME"}, every, false, {}},
      {"ms-settings:bluetooth;rm -rf ~", {"GNOME"}, every, false, {}},
      {"ms-settings:bluetooth --help", {"GNOME"}, every, false, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Both fields are overwritten per case; a plain Rig names no desktop and has nothing
    // installed.
    rig.ports.desktops = c.desktops;
    rig.actions.installed = c.installed;
    EXPECT_EQ(open_url(rig.ports, c.url), c.answer) << c.url << " " << ::testing::PrintToString(c.desktops);
    EXPECT_EQ(rig.log.lines, c.launched) << c.url << " " << ::testing::PrintToString(c.desktops);
  }
}

// The list is split at colons and empty parts are dropped, so ":XFCE::" yields one name. An empty
// string and a null pointer both yield none.
TEST(OpenUrl, DesktopNamesFromTheSessionsList) {
  EXPECT_EQ(desktop_names("ubuntu:GNOME"), (std::vector<std::string>{"ubuntu", "GNOME"}));
  EXPECT_EQ(desktop_names("KDE"), std::vector<std::string>{"KDE"});
  EXPECT_EQ(desktop_names(":XFCE::"), std::vector<std::string>{"XFCE"});
  EXPECT_EQ(desktop_names(""), std::vector<std::string>{});
  EXPECT_EQ(desktop_names(nullptr), std::vector<std::string>{});
}

TEST(OpenUrl, AnExistingFileWinsOverANamedTargetAndIsPassedAbsolute) {
  testing::TempDir dir;
  // The working directory is process-wide, so it is saved here and put back before the final
  // check, keeping later tests unaffected.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read after the change, so expected paths use the directory exactly as the process now reports
  // it.
  const auto here = std::filesystem::current_path();
  std::ofstream("calc") << "";
  std::ofstream("--help") << "";  // would be an option to the opener if passed as it is
  Rig rig;
  // Only the calculator is installed. "CALC" matches no file here, so it reaches the named target
  // and logs "start gnome-calculator".
  rig.actions.installed = {"gnome-calculator"};
  EXPECT_TRUE(open_url(rig.ports, "calc"));
  EXPECT_TRUE(open_url(rig.ports, "CALC"));  // no such file: the named target
  // The file "--help" exists, so it goes out as its absolute path, never as a bare leading dash.
  EXPECT_TRUE(open_url(rig.ports, "--help"));
  std::filesystem::current_path(old);
  EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"open " + (here / "calc").string(), "start gnome-calculator",
                                                    "open " + (here / "--help").string()}));
}

// Three ways a named target goes missing: the editor is off, HOME is unset, or the ports are
// default-constructed with no launcher and no actions.
TEST(OpenUrl, NamedTargetsThatAreMissingAnswerFalse) {
  Rig rig;
  rig.actions.editor = false;
  EXPECT_FALSE(open_url(rig.ports, "notepad"));
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(open_url(rig.ports, "explorer"));
  // Even a well-formed link answers false when no launcher is present.
  LaunchPorts nothing;
  EXPECT_FALSE(open_url(nothing, "https://example.com"));
  EXPECT_FALSE(open_url(nothing, "terminal"));
}

// Names match exactly: "Lock" fails. Unknown and empty names answer false and log nothing.
TEST(QuickAction, ActionsByExactName) {
  struct Case {
    const char* action;
    bool answer;
    std::vector<std::string> launched;
  };
  const Case cases[] = {
      {"lock", true, {"lock"}},
      {"sleep", true, {"suspend"}},
      {"screenshot", true, {"start flameshot gui"}},
      {"Lock", false, {}},
      {"shutdown", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Both capture tools are installed, and screenshot is expected to pick flameshot with its gui
    // argument.
    rig.actions.installed = {"flameshot", "scrot"};
    EXPECT_EQ(quick_action(rig.ports, c.action), c.answer) << c.action;
    EXPECT_EQ(rig.log.lines, c.launched) << c.action;
  }
  // With nothing installed, screenshot has no tool to start.
  Rig bare;
  EXPECT_FALSE(quick_action(bare.ports, "screenshot"));  // no capture tool installed
  EXPECT_TRUE(bare.log.lines.empty());
}

// Mute answers the state after the toggle, not whether toggling worked. With no toggle set it
// answers false; after that, the flipping lambda makes it answer true, then false.
TEST(QuickAction, MuteAnswersTheStateAfterTheToggle) {
  Rig rig;
  EXPECT_FALSE(quick_action(rig.ports, "mute"));  // no audio: false
  bool muted = false;
  // Captures muted by reference; both live in this scope, so the lambda never outlives it.
  rig.ports.toggle_speaker_mute = [&] { return muted = !muted; };
  EXPECT_TRUE(quick_action(rig.ports, "mute"));
  EXPECT_FALSE(quick_action(rig.ports, "mute"));
}

TEST(RevealFile, ExistingPathsOnlyAlwaysAbsolute) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "Pictures");
  const auto picture = dir.path() / "Pictures" / "a b.png";
  std::ofstream(picture) << "";
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "Pictures");
  const auto here = std::filesystem::current_path();
  // Created in the new working directory, so "-n.png" is both relative and option-like.
  std::ofstream("-n.png") << "";

  Rig rig;
  EXPECT_TRUE(reveal_file(rig.ports, picture.string()));
  EXPECT_TRUE(reveal_file(rig.ports, "-n.png"));  // relative, and option-like as it stands
  // A dangling link still counts as an existing path here, unlike in open_url, and is shown as
  // given.
  EXPECT_TRUE(reveal_file(rig.ports, (dir.path() / "dangling").string()));
  // Missing paths answer false and start nothing: not their folder, not the working folder.
  for (std::string missing : {(dir.path() / "missing.txt").string(), std::string("x"), std::string(""),
                              " " + picture.string(), picture.string() + '\0'})
    EXPECT_FALSE(reveal_file(rig.ports, missing)) << missing;
  // With the file manager off, an existing file still answers true through opening its folder; the
  // log gains "open <here>". A missing path still answers false.
  rig.actions.file_manager = false;
  EXPECT_TRUE(reveal_file(rig.ports, "-n.png"));
  EXPECT_FALSE(reveal_file(rig.ports, "/no/such/place/a.png"));
  std::filesystem::current_path(old);
  // The log order follows the calls; the missing paths left no lines.
  EXPECT_EQ(rig.log.lines,
            (std::vector<std::string>{"show " + picture.string(), "show " + (here / "-n.png").string(),
                                      "show " + (dir.path() / "dangling").string(), "open " + here.string()}));
}

// Drives the same commands through Dispatcher with JSON arguments. Each call waits for the
// recorded answer, whose body is the boolean as text.
TEST(LaunchCommands, ThroughTheDispatcher) {
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Log log;
  Ports ports;
  ports.launcher = std::make_shared<RecordingLauncher>(log);
  ports.shell_actions = std::make_shared<RecordingActions>(log);
  Dispatcher dispatcher(shared, ports);
  const auto call = [&](const std::string& name, std::string_view args) {
    auto [reply, answers] = testing::recording_reply();
    CommandCall c = testing::json_call(name, args, std::move(reply));
    // True here only says a handler took the call; the command's own result is in the answer.
    EXPECT_TRUE(dispatcher.invoke_handler(c));
    return answers->wait();
  };
  EXPECT_EQ(call("open_url", R"({"url":"https://example.com"})").reply.body, "true");
  EXPECT_EQ(call("quick_action", R"({"action":"lock"})").reply.body, "true");
  // No audio port is set yet, so mute answers false.
  EXPECT_EQ(call("quick_action", R"({"action":"mute"})").reply.body, "false");
  EXPECT_EQ(call("reveal_file", R"({"path":"/etc/passwd"})").reply.body, "true");
  EXPECT_EQ(call("reveal_file", R"({"path":"/etc/no-such-file"})").reply.body, "false");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"open https://example.com/", "lock", "show /etc/passwd"}));
  auto speaker = std::make_shared<FakeSpeaker>();
  // Set after the dispatcher was built, and the next mute is expected to use it, so ports must be
  // read when a command runs.
  ports.audio = speaker;
  EXPECT_EQ(call("quick_action", R"({"action":"mute"})").reply.body, "true");
  EXPECT_TRUE(speaker->muted);
  EXPECT_EQ(call("quick_action", R"({"action":"mute"})").reply.body, "false");
  // A number where a string is needed is refused with a sentence naming the argument, the command
  // and the type.
  const testing::Answer refused = call("open_url", R"({"url":5})");
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.sentence, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace quorvel
