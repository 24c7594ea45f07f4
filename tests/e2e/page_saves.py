"""What the real program's pages save and say about it, as a user meets it (run under
scripts/with-desktop.sh).

usage: page_saves.py BINARY SHOTS_DIR

In the real window (WebKitGTK), through the accessibility tree and the pointer, as the shell walk
goes: a photo picked into the File Tray is exported as WebP into a download folder that refuses
writes (the card and the Notifications list show the failure and no "Saved"), then into a
writable one (the file is WebP, RIFF....WEBP, decodes to the photo's size, and is the size the
card estimated), then again (the clash is saved as "(1)" and the card and the notice say so). The
Devices page's "Open Bluetooth settings" answers "Couldn't open" with no settings tool installed
and starts a stand-in one on the search path, to which the panel gives way; a screenshot of the
Devices page in each look goes to SHOTS_DIR.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import Failure, LockedFolder, check, wait_for  # noqa: E402
from shell_walk import (PAINT_BOUND_S, PANEL_SIZE, Atspi, Walk, children, click_named, find, has_state,  # noqa: E402
                        name, role, save_shot, slug, text_of, wait_quietly, x)

LOOKS = ["Classic", "Halo", "Deck"]
# What waits on a host command that runs on the blocking pool (a save, opening the settings): on a
# loaded machine other calls of the page (weather, token usage) may hold the pool for a while.
ANSWER_BOUND_S = 60.0


def texts(root, max_depth=16):
    """Every name and text under `root`, depth first (the File Tray card, the notices list)."""
    out = []
    def walk(node, depth):
        if node is None or depth > max_depth:
            return
        for value in (name(node), text_of(node, 400)):
            if value:
                out.append(value)
        for child in children(node):
            walk(child, depth + 1)
    walk(root, 0)
    return out


def size_label(n):
    """The card's size format."""
    if n < 1024:
        return f"{n} B"
    if n < 1024 * 1024:
        return f"{round(n / 1024)} KB"
    return f"{n / 1024 / 1024:.1f} MB"


class Saves(Walk):
    toast_bound_s = ANSWER_BOUND_S

    def __init__(self, binary, shots, root):
        super().__init__(binary, None, shots, root)
        self.root = root
        # A photo-like picture: smooth gradients and noise, nothing a codec finds trivial.
        self.image = os.path.join(root, "holiday.png")
        subprocess.run(["convert", "-size", "480x320", "-seed", "4", "plasma:fractal", "-blur", "0x1", "-strip",
                        "PNG24:" + self.image], check=True)
        # Settings tools: none at first; a stand-in is put on the search path later.
        self.tools = os.path.join(root, "tools")
        os.makedirs(self.tools)
        self.ran = os.path.join(root, "settings-tool-ran")
        self.env["PATH"] = self.tools + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env.pop("XDG_CURRENT_DESKTOP", None)
        self.refusing = None

    # -- the download folder

    def download_folder(self, path):
        home = self.env["HOME"]
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as dirs:
            dirs.write(f'XDG_DOWNLOAD_DIR="{path}"\n')

    def refusing_folder(self):
        """A folder nobody may write into, root included: read-only and immutable where the file
        system allows it, else a sysfs folder, which never takes a new file."""
        folder = os.path.join(self.root, "locked")
        os.makedirs(folder, exist_ok=True)
        locked = LockedFolder(folder)
        if not locked.works:
            return "/sys/kernel"
        self.refusing = locked
        return folder

    def release(self):
        if self.refusing:
            self.refusing.release()

    # -- the File Tray

    def card_texts(self):
        card = self.page.node(lambda n: name(n).startswith("Edit holiday"))
        return texts(card) if card is not None else []

    def card_says(self, what):
        return any(what in t for t in self.card_texts())

    def location_field(self):
        """The file chooser's text field that has the keyboard (its location field after Ctrl+L)."""
        chooser = find(self.page.app, lambda n: name(n) == "Add to File Tray" and role(n) in ("dialog", "file chooser"),
                       max_depth=3)
        if chooser is None:
            return None
        return find(chooser, lambda n: role(n) == "text" and has_state(n, Atspi.StateType.FOCUSED), max_depth=24)

    def pick_photo(self):
        click_named(self.page, "Browse", starts=True, roles=("push button",), pane=self.pane())
        dialog = wait_for("the file chooser", lambda: x("xdotool", "search", "--name", "^Add to File Tray$").split(),
                          timeout=PAINT_BOUND_S)[0]
        x("xdotool", "windowactivate", "--sync", dialog)
        # Each key waits for what the chooser has made of the one before: on a loaded machine a path
        # typed before the location field has opened goes to the chooser's search instead.
        x("xdotool", "key", "ctrl+l")
        field = wait_for("the file chooser's location field", self.location_field, timeout=PAINT_BOUND_S)
        x("xdotool", "type", "--delay", "20", self.image)
        wait_for("the path in the location field", lambda: text_of(field, 4096) == self.image, timeout=PAINT_BOUND_S)
        # A typist's pause before Enter: GTK's chooser drops an Enter that comes before it has looked
        # up the folder typed (every try without the pause failed), and nothing outside shows when
        # it has.
        time.sleep(1)
        x("xdotool", "key", "Return")
        if not wait_quietly(lambda: not x("xdotool", "search", "--name", "^Add to File Tray$").strip(), PAINT_BOUND_S):
            save_shot(self.screen(), os.path.join(self.shots, "failed-file-chooser.png"))
            raise Failure(f"the file chooser did not take the file (its location field reads {text_of(field, 4096)!r})")

    def wait_download(self, file_name):
        path = os.path.join(self.downloads, file_name)
        wait_for(f"{file_name} in the download folder", lambda: os.path.exists(path), timeout=ANSWER_BOUND_S)
        with open(path, "rb") as saved:
            return saved.read()

    def download_button(self):
        def ready():
            node = self.page.button("Download", roles=("push button",))
            return node if node is not None and has_state(node, Atspi.StateType.ENABLED) else None
        return wait_for("the Download button to be ready", ready, timeout=ANSWER_BOUND_S)

    def webp_button(self):
        # Named by its label and its estimate, "WebP 12 KB".
        return self.page.node(lambda n: role(n) in ("toggle button", "push button") and name(n).startswith("WebP"))

    def webp_estimate(self):
        return name(wait_for("the WebP button", self.webp_button))[len("WebP"):].strip()

    def file_tray(self):
        check(self.visit("Classic", "File Tray", lambda: self.go_tool("Classic", "File Tray")), "no File Tray")
        self.pick_photo()
        # The picked file's toast shows over the page meanwhile: every press waits for it to go.
        self.click_still(wait_for("the button 'Convert'", lambda: self.page.button("Convert", roles=("push button",)),
                                  timeout=PAINT_BOUND_S))
        self.click_still(wait_for("the WebP button", self.webp_button, timeout=PAINT_BOUND_S))
        # Chosen (pressed) in the same turn as the work starts; Download is enabled once it is done.
        wait_for("WebP to be chosen", lambda: has_state(self.webp_button(), Atspi.StateType.PRESSED),
                 timeout=PAINT_BOUND_S)

        self.step("a save into a folder that refuses it", self.refused_save)
        self.step("a WebP export", self.webp_save)
        self.step("a second save of the same name", self.clash_save)
        self.step("the notices", self.notices)

    def step(self, title, run):
        """One check of the File Tray; a failure is kept and the next check still runs."""
        try:
            run()
        except Failure as failure:
            self.failures.append(f"{title}: {failure}")
            print(f"FAIL {self.failures[-1]}", file=sys.stderr, flush=True)
            save_shot(self.screen(), os.path.join(self.shots, "failed-" + slug(title) + ".png"))

    def refused_save(self):
        """The failure, and no "Saved" anywhere."""
        self.download_folder(self.refusing_folder())
        self.click_still(self.download_button())
        wait_for("the card to answer", lambda: self.card_says("Couldn't save") or self.card_says("Saved"),
                 timeout=ANSWER_BOUND_S)
        time.sleep(1.0)  # a "Saved" that followed would be there by now
        save_shot(self.panel_region(), os.path.join(self.shots, "file-tray-refused.png"))
        check(not self.card_says("Saved"), f"the card says Saved after a refused save: {self.card_texts()}")
        check(self.card_says("Couldn't save holiday-qv.webp"), f"the card shows no failure: {self.card_texts()}")

    def webp_save(self):
        """WebP bytes at the photo's size, the size the card estimated."""
        self.download_folder("$HOME/Incoming")
        download = self.download_button()  # ready: the estimates are in
        estimate = self.webp_estimate()
        self.click_still(download)
        saved = self.wait_download("holiday-qv.webp")
        print(f"WebP export: {len(saved)} bytes (card: {estimate}); PNG source {os.path.getsize(self.image)} bytes",
              flush=True)
        check(saved[:4] == b"RIFF" and saved[8:12] == b"WEBP", f"holiday-qv.webp is not WebP: {saved[:16]!r}")
        size = subprocess.run(["identify", "-format", "%w %h", os.path.join(self.downloads, "holiday-qv.webp")],
                              capture_output=True, text=True, check=True).stdout
        check(size == "480 320", f"holiday-qv.webp decodes to {size!r}, not 480 x 320")
        check(estimate == size_label(len(saved)), f"the card estimated WebP at {estimate}, the file has {len(saved)} bytes")
        wait_for("the card to say Saved", lambda: self.card_says("Saved holiday-qv.webp"), timeout=ANSWER_BOUND_S)
        check(not self.card_says("Couldn't save"), "the card still shows the earlier failure")

    def clash_save(self):
        """The same name again: saved as "(1)", and the card says so."""
        self.click_still(self.download_button())
        again = self.wait_download("holiday-qv (1).webp")
        wait_quietly(lambda: self.card_says("Saved holiday-qv (1).webp"), ANSWER_BOUND_S)
        save_shot(self.panel_region(), os.path.join(self.shots, "file-tray-saved.png"))
        check(self.card_says("Saved holiday-qv (1).webp"), f"the card does not name the (1) file: {self.card_texts()}")
        check(again[:4] == b"RIFF" and again[8:12] == b"WEBP", "holiday-qv (1).webp is not WebP")

    def notices(self):
        """One failure, two saves under their own names."""
        check(self.visit("Classic", "Notifications", lambda: self.go_tool("Classic", "Notifications")),
              "no Notifications page")
        notices = [t for t in texts(self.page.document()) if t.startswith(("Saved ", "Couldn't save"))]
        saved_notices = sorted({t for t in notices if t.startswith("Saved ")})
        check(saved_notices == ["Saved holiday-qv (1).webp", "Saved holiday-qv.webp"],
              f"the Saved notices are {saved_notices}")
        check(any(t.startswith("Couldn't save holiday-qv.webp") for t in notices), f"no failure notice in {notices}")

    # -- the Devices page

    def devices(self, look):
        check(self.visit(look, "Devices", lambda: self.go_tool(look, "Devices")), f"no Devices page in {look}")
        if look != "Classic":
            save_shot(self.panel_region(), os.path.join(self.shots, f"{look.lower()}-devices.png"))
            return
        settings = wait_for("the settings button", lambda: self.page.button("Open Bluetooth settings"),
                            timeout=PAINT_BOUND_S)
        if not shutil.which("blueman-manager", path=self.env["PATH"]):
            self.click_still(settings)
            wait_for("the page to say it could not open the settings", lambda: self.page.node(
                lambda n: "Couldn't open the Bluetooth settings" in text_of(n)), timeout=ANSWER_BOUND_S)
            save_shot(self.panel_region(), os.path.join(self.shots, "classic-devices-no-tool.png"))
        tool = os.path.join(self.tools, "blueman-manager")
        with open(tool + ".tmp", "w") as script:
            script.write(f"#!/bin/sh\necho \"$0 $*\" > '{self.ran}.tmp'\n/bin/mv '{self.ran}.tmp' '{self.ran}'\n")
        os.chmod(tool + ".tmp", 0o755)
        os.rename(tool + ".tmp", tool)
        self.click_still(settings)
        wait_for("the settings tool to start", lambda: os.path.exists(self.ran), timeout=ANSWER_BOUND_S)
        with open(self.ran) as ran:
            check(ran.read() == tool + " \n", "the settings tool was not started on its own")
        # The panel gives way to the settings tool it started, pinned as it was; then the pointer
        # and Ctrl+Space open and pin it again, on the Devices page.
        check(wait_quietly(lambda: self.shape() not in (None, PANEL_SIZE), ANSWER_BOUND_S),
              "the panel did not give way to the settings tool it started")
        self.open_panel()
        check(wait_quietly(lambda: self.page.node(lambda n: "Couldn't open" in text_of(n)) is None, ANSWER_BOUND_S),
              "the page still says it could not open the settings")
        save_shot(self.panel_region(), os.path.join(self.shots, "classic-devices.png"))

    def run(self):
        self.start()
        self.file_tray()
        for look in LOOKS:
            if look != "Classic":
                self.switch_look(look)
            self.step(f"the Devices page in {look}", lambda: self.devices(look))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, shots = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quorvel-saves-") as root:
        saves = Saves(binary, shots, root)
        try:
            saves.run()
        except Failure as failure:
            saves.failures.append(str(failure))
        finally:
            saves.stop()
            saves.release()
    if saves.failures:
        for failure in saves.failures:
            print(f"FAIL {failure}", file=sys.stderr)
        return 1
    print("ok page saves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
