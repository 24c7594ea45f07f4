"""The notch under each window manager, as a user meets it. Starts its own desktop (wm_desktop.py):
Xvfb, the window manager WM, and the compositor COMPOSITOR ("none" for none).

usage: wm_e2e.py CASE WM COMPOSITOR BINARY SHOTS_DIR

focus      From window A, a click into the open panel's scratchpad gives the page the keyboard:
           the words typed there arrive. Once the panel has closed, the keyboard is A's again and
           typed words reach A. A web address opened from the Links tool while the notch holds the
           keyboard opens in a stand-in browser (the default https handler through the user's XDG
           settings), whose window gets the keyboard. Then, from A, Alt+Tab six times goes back and
           forth between the user's two windows and never to the notch (which must take no focus
           from the window manager, however it was used). The screen outside the notch's outline
           stays the desktop.
keys       The notch never holds the keyboard while it shows no panel, and its window costs no new
           window the keyboard. A window of 1000 x 700 placed by the window manager, and one opened
           over the notch's window at the top centre, get the keyboard and stay behind the pill, also
           once raised. After the panel is dismissed by Escape under the pointer and the pill is
           clicked, and after quick clicks on the pill (the pointer onto it, a click, and away), the
           words typed reach A, where the user was, and a window opened then gets the keyboard. When
           the window the user came from closes while the panel holds the keyboard, the window in
           front gets it once the panel has closed. A window made always on top and activated over the
           pill has the pill seen over it again within a second, and still 20 s later; once it is
           closed, a window opened over the notch's window gets the keyboard.
workspace  The notch sent to workspace 2 (what "send to workspace" does) comes back on every
           workspace by itself; after a second launch it is still on every workspace.
desktop    focus, then workspace, one program after the other on one desktop.
outline    Without a compositor: no desktop shows between the pill and its shoulders, and the
           window is cut to what the page draws: every pixel the page draws at least two thirds
           opaque is kept, and none it draws at most a third (read back with a compositor running).
giveway    The panel gives way to a window it starts: a web address opened from the Links tool
           opens a stand-in browser under the open panel, which must be seen (the panel closes)
           within a second of its window being shown, while xdg-open, which started it, stays.
           A click on the pill while the panel opens under the resting pointer presses nothing the
           panel brings there (the title bar's "Mute microphone" button); one at the same spot once
           the panel is open presses it (a private sound server provides the microphone). The
           windows the program opens over the open panel are seen in front of it, and still a few
           seconds later: the File Tray's file chooser (its location field) and a list's popup menu.
           A press on the pill as the panel opens under it that goes on to drag moves the notch:
           dragged with XTest motions from the top dock to the right, then from side to side ten
           times, the notch docks at the edge it was let go at each time. On fluxbox the program's tray icon is in
           fluxbox's tray (an XEmbed tray: no panel there hosts tray items).

Every case also fails when the program logged a critical line (GLib, GDK, GTK) on its standard error.

On a failure the screen as it was goes to SHOTS_DIR as failed-CASE-WM-COMPOSITOR.png.
"""
import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wm_desktop  # noqa: E402

CASES = ("focus", "keys", "workspace", "desktop", "outline", "giveway")
TYPED = "quorvel notes"
BROWSER = "quorvel-browser"


# Everything below runs on the desktop.

def stand_in_browser(root, at=None, size=(1000, 700)):
    """The environment under which the program's web links open in a stand-in browser: a keys window
    (keys_window.py) of a browser's size named BROWSER, registered as the default handler of https
    addresses through the user's XDG data and settings, as a desktop's settings would register a
    browser. With `at` (x, y) its window asks to be placed there; `size` is its width and height."""
    data = os.path.join(root, "xdg_data_home")
    config = os.path.join(root, "xdg_config_home")  # the program's own, as app_e2e.private_env sets it
    os.makedirs(os.path.join(data, "applications"), exist_ok=True)
    os.makedirs(config, mode=0o700, exist_ok=True)
    starter = os.path.join(root, "stand-in-browser")
    with open(starter, "w") as f:
        # As large as a browser's window: metacity refused such a window the keyboard while an "above"
        # window overlapped it.
        place = f" --at {at[0]},{at[1]}" if at else ""
        f.write(f'#!/bin/sh\nexec {sys.executable} {os.path.join(HERE, "keys_window.py")} {BROWSER} '
                f'--size {size[0]},{size[1]}{place} "$@"\n')
    os.chmod(starter, 0o755)
    with open(os.path.join(data, "applications", f"{BROWSER}.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec={starter} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write(f"[Default Applications]\nx-scheme-handler/https={BROWSER}.desktop\n"
                f"x-scheme-handler/http={BROWSER}.desktop\n")
    return {"XDG_DATA_HOME": data}


def take_field(page, tray, notch, tool, field_name):
    """The tool `tool` chosen in the open panel's tray, then a click into its text field
    `field_name`, which must give the notch the keyboard. Returns the field's node."""
    import shell_walk as walk
    from wm_notch import focused
    from app_e2e import Failure, check, wait_for

    def field_node():
        return page.node(lambda n: walk.name(n) == field_name and walk.role(n) in ("entry", "text"))
    field = None
    for _ in range(2):  # a press the page demonstrably missed is made once more
        walk.click(wait_for(f"the tray's {tool} button", lambda: walk.find(
            tray, lambda n: walk.name(n) == tool and walk.role(n) == "push button")))
        field = field_node() if walk.wait_quietly(field_node, walk.PAINT_BOUND_S) else None
        if field:
            break
    check(field, f"the {tool} page did not open from the tray")
    for _ in range(2):  # a click the page demonstrably missed is made once more
        walk.click(field)
        if walk.wait_quietly(lambda: walk.has_state(field, walk.Atspi.StateType.FOCUSED), walk.PAINT_BOUND_S):
            break
    if not walk.wait_quietly(lambda: focused() == notch.xid, walk.PAINT_BOUND_S):
        raise Failure(f"a click into the open panel's text field left the keyboard with 0x{focused():x}, "
                      f"not with the notch 0x{notch.xid:x}")
    return field


def open_tray(page, notch):
    """The panel opened by the pointer; its tray (the tools' buttons) once the page lists it."""
    import shell_walk as walk
    from app_e2e import wait_for
    notch.open()
    walk.WINDOW["id"], walk.WINDOW["origin"] = notch.xid, notch.origin()
    return wait_for("the panel's tray", lambda: page.node(
        lambda n: walk.role(n) == "landmark" and walk.name(n) == "Quorvel tools"))


def case_focus(binary, root, keep):
    import shell_walk as walk
    from wm_notch import Bystanders, Notch, focused, settled, type_into, window_title
    from app_e2e import Failure, check, wait_for

    others = Bystanders()
    notch = browser = None
    try:
        desktop = settled(wm_notch_region())
        notch = Notch(binary, root, accessible=True, extra_env=stand_in_browser(root))
        notch.wait_shown()
        notch.wait_pill()
        notch.only_the_notch(desktop, "at rest")
        # The user works in A, then reaches for the notch.
        others.activate("A")

        # The panel opened by the pointer; the scratchpad chosen in its tray; a click into its text
        # field; then keys, as a user types a note.
        page = walk.Page(notch.app.process.pid)
        tray = open_tray(page, notch)

        field = take_field(page, tray, notch, "Scratchpad", "Scratchpad")
        subprocess.run(["xdotool", "type", "--delay", "40", TYPED], check=True)

        def typed():
            try:
                return TYPED in walk.Atspi.Text.get_text(field, 0, -1)
            except Exception:
                return False
        try:
            wait_for("the typed words in the scratchpad", typed, timeout=60)
        except Failure:
            raise Failure(f"the words typed into the scratchpad with the keyboard at the notch did not arrive: it "
                          f"reads {walk.Atspi.Text.get_text(field, 0, -1)!r}")
        notch.leave()
        notch.only_the_notch(desktop, "after the panel closed")

        # With the panel closed, the keyboard is A's again: the user's keys never go to the notch
        # they no longer see.
        alpha = others.ids["A"]
        if not walk.wait_quietly(lambda: focused() == alpha, 60):
            raise Failure(f"after the panel closed the keyboard stayed with {others.name_of(focused(), notch.xid)}, "
                          f"not with A, where the user was before the click into the panel")
        type_into(alpha, "back in A", "A after the panel closed")

        # A web address opened from the Links tool while the notch holds the keyboard: the window
        # the program opens for it (a stand-in browser) gets the focus, as a window opened from any
        # application does.
        notch.open()
        take_field(page, tray, notch, "Links", "Search the web")
        subprocess.run(["xdotool", "type", "--delay", "40", "example.org"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)

        browser = wait_for("the stand-in browser's window", browser_shown, timeout=60)
        check("https://example.org" in window_title(browser),
              f"the stand-in browser was not given the address: its title reads {window_title(browser)!r}")
        if not walk.wait_quietly(lambda: focused() == browser, 60):
            raise Failure(f"the window opened from the Links tool is shown but the keyboard is with "
                          f"{others.name_of(focused(), notch.xid)}, not with it")
        type_into(browser, "in the browser", "the stand-in browser")
        close_window(browser)
        browser = None
        notch.leave()

        # The notch has had the keyboard: a window manager that takes it for a window it may focus
        # now cycles to it.
        others.activate("A")
        seen = others.alt_tabs(notch.xid)
        # A window manager starved of time may take two presses as one; it must never reach the notch.
        check("notch" not in seen and "B" in seen and seen[-1] in ("A", "B"),
              f"Alt+Tab from A, six times, gave the keyboard to {' -> '.join(seen)}, not to B and A alone")
        notch.only_the_notch(desktop, "after Alt+Tab")
        check(notch.app.alive(), "the program ended")
        print(f"Alt+Tab: A -> {' -> '.join(seen)}")
    except Failure:
        keep()
        raise
    finally:
        if browser:
            close_window(browser)
        others.stop()
        if notch:
            notch.stop()


def case_keys(binary, root, keep):
    """The keyboard never stays with a notch that shows no panel, and the notch's window costs no
    new window its focus."""
    import shell_walk as walk
    from wm_notch import Bystanders, KeysWindow, Notch, WINDOW_SIZE, focused, type_into, x
    from app_e2e import Failure, check, wait_for

    others = Bystanders()
    notch = None
    failed = []  # the steps that failed, each with its reason
    try:
        notch = Notch(binary, root, accessible=True)
        notch.wait_shown()
        notch.wait_pill()
        alpha = others.ids["A"]
        width = int(x("xdotool", "getdisplaygeometry").split()[0])

        def new_window_gets_keyboard(what, *args):
            """A new window (a keys window of its own program) gets the keyboard as it is shown, and
            the pill stays in front of it."""
            window = KeysWindow("quorvel-new", *args)
            try:
                if not walk.wait_quietly(lambda: focused() == window.xid, 60):
                    raise Failure(f"{what} was shown but the keyboard is with "
                                  f"{others.name_of(focused(), notch.xid)}, not with it")
                type_into(window.xid, "in the new window", what)
                check(walk.wait_quietly(notch.pill_drawn, 30), f"the pill is not in front of {what}")
                subprocess.run(["xdotool", "windowraise", str(window.xid)], check=True)
                check(walk.wait_quietly(notch.pill_drawn, 30), f"the pill is not in front of {what} once it is raised")
            finally:
                window.stop()

        def pill_pressed(what):
            """After a press on the pill that opened no panel: the words typed reach A, and a new
            window gets the keyboard."""
            wait_for("the panel to be closed", notch.is_closed, timeout=60)
            # A faulty notch takes the keyboard as it handles the press; a moment for that.
            walk.wait_quietly(lambda: focused() != alpha, 5)
            if focused() != alpha:
                raise Failure(f"after {what} the keyboard went from A to {others.name_of(focused(), notch.xid)}")
            type_into(alpha, f"after {what}", f"A after {what}")
            new_window_gets_keyboard(f"a window opened after {what}")

        page = walk.Page(notch.app.process.pid)
        ox, oy = notch.origin()
        cx = ox + WINDOW_SIZE[0] // 2

        def untouched():
            """The notch never touched: a wide window placed by the window manager, and one opened
            at the top centre over the notch's window."""
            new_window_gets_keyboard("a 1000 x 700 window placed by the window manager", "--size", "1000,700")
            others.activate("A")
            new_window_gets_keyboard("a window opened at the top centre", "--at", f"{width // 2 - 300},0",
                                     "--size", "600,400")

        def escape_then_pill():
            """The panel dismissed by Escape with the pointer still on it, then a click on the pill."""
            take_field(page, open_tray(page, notch), notch, "Scratchpad", "Scratchpad")
            # Up to where the pill will be, over the open panel all the way, so that it stays hovered.
            notch.glide(cx, oy + 300, cx, oy + 14)
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            wait_for("the panel to close on Escape", notch.is_closed, timeout=60)
            if not walk.wait_quietly(lambda: focused() == alpha, 60):
                raise Failure(f"after Escape closed the panel the keyboard is with "
                              f"{others.name_of(focused(), notch.xid)}")
            subprocess.run(["xdotool", "click", "1"], check=True)
            pill_pressed("a click on the pill after Escape")

        def quick_clicks():
            """The pointer onto the pill, a click, and away again at once; three times."""
            for attempt in range(3):
                others.activate("A")
                subprocess.run(["xdotool", "mousemove", str(cx), str(oy + 14), "click", "1",
                                "mousemove", str(cx + 500), str(oy + WINDOW_SIZE[1] + 100)], check=True)
                pill_pressed(f"quick click {attempt + 1} on the pill")

        def window_before_closed():
            """The window the user came from closed while the panel held the keyboard: once the panel
            has closed, the window in front (A or B) has the keyboard."""
            gone = KeysWindow("quorvel-gone", "--at", "700,500")
            try:
                subprocess.run(["xdotool", "windowactivate", str(gone.xid)], capture_output=True)
                wait_for("the window to have the keyboard", lambda: focused() == gone.xid)
                take_field(page, open_tray(page, notch), notch, "Scratchpad", "Scratchpad")
            finally:
                gone.stop()
            notch.leave()
            if not walk.wait_quietly(lambda: focused() in others.ids.values(), 60):
                raise Failure(f"after the window before the notch closed and the panel closed, the keyboard is "
                              f"with {others.name_of(focused(), notch.xid)}, not with the window in front")

        def always_on_top():
            """A window made always on top and activated over the pill, as a small player or a note kept
            on top is: the pill is on the screen again within ABOVE_BOUND_S, and still ABOVE_KEPT_S
            later. Once that window is closed, a window opened over the notch's window gets the
            keyboard (the notch kept no state that costs it that)."""
            player = KeysWindow("quorvel-above", "--at", f"{cx - 260},{oy}", "--size", "520,300")
            try:
                subprocess.run(["wmctrl", "-i", "-r", str(player.xid), "-b", "add,above"], check=True)
                subprocess.run(["xdotool", "windowactivate", str(player.xid)], capture_output=True)
                activated = time.monotonic()
                wait_for("the always-on-top window to have the keyboard", lambda: focused() == player.xid)
                seen = walk.wait_quietly(notch.pill_drawn, ABOVE_LATE_S, interval=0.02)
                took = time.monotonic() - activated
                check(seen, f"the pill stayed under the always-on-top window for {ABOVE_LATE_S} s")
                check(took <= ABOVE_BOUND_S, f"the pill came back above the always-on-top window {took:.1f} s after it "
                                             f"was activated, not within {ABOVE_BOUND_S} s")
                print(f"the pill was seen over the always-on-top window {took:.2f} s after it was activated", flush=True)
                deadline = time.monotonic() + ABOVE_KEPT_S
                while time.monotonic() < deadline:
                    check(notch.pill_drawn(), f"the pill went under the always-on-top window again "
                                              f"{ABOVE_KEPT_S - (deadline - time.monotonic()):.1f} s after it was activated")
                    time.sleep(0.5)
            finally:
                player.stop()
            new_window_gets_keyboard("a window opened at the top centre once the always-on-top window was closed",
                                     "--at", f"{width // 2 - 300},0", "--size", "600,400")

        # Each step on its own: one that fails is told, and the others still run.
        for step in (untouched, escape_then_pill, quick_clicks, window_before_closed, always_on_top):
            try:
                if notch.is_open():
                    notch.leave()
                others.activate("A")
                step()
                print(f"step {step.__name__}: ok", flush=True)
            except Failure as failure:
                print(f"step {step.__name__}: FAIL {failure}", flush=True)
                if not failed:
                    keep()
                failed.append(f"{step.__name__}: {failure}")
        check(not failed, "; ".join(failed))
        check(notch.app.alive(), "the program ended")
    except Failure:
        if not failed:  # the screen of the first failed step is kept already
            keep()
        raise
    finally:
        others.stop()
        if notch:
            notch.stop()


def browser_shown():
    """The stand-in browser's window once it is shown, or None."""
    from wm_notch import x
    from app_e2e import window_info
    for window in x("xdotool", "search", "--classname", BROWSER).split():
        if window_info(window)["mapped"]:
            return int(window)
    return None


def opened_by_running_opener(xid):
    """Whether the window `xid`'s program was started by an xdg-open that is still running (in generic
    mode it stays while the application it started runs)."""
    from wm_notch import x
    pid = x("xdotool", "getwindowpid", str(xid)).strip()
    try:
        with open(f"/proc/{pid}/stat") as stat:
            parent = stat.read().rsplit(")", 1)[1].split()[1]
        with open(f"/proc/{parent}/cmdline", "rb") as cmdline:
            return b"xdg-open" in cmdline.read()
    except (OSError, IndexError):
        return False


def close_window(xid):
    """Ends the program that shows the window `xid` (one the program started, found by the window's
    _NET_WM_PID) and waits for the window to go."""
    from wm_notch import x
    from app_e2e import wait_for, window_info
    pid = x("xdotool", "getwindowpid", str(xid)).strip()
    if not pid.isdigit():
        return
    try:
        os.kill(int(pid), signal.SIGTERM)
    except ProcessLookupError:
        return
    wait_for("the stand-in browser's window to go", lambda: not window_info(str(xid))["mapped"], timeout=30)


# How long a window the program opens over its open panel may take to be seen there (a bound for a
# loaded machine, not a pace), and how long after it is looked at once more.
OWN_WINDOW_BOUND_S = 30
OWN_WINDOW_KEPT_S = 3
# How soon the pill must be on the screen again once an always-on-top window was activated over it,
# how long it is watched after, and how long it is waited for at most (to tell how late it came).
ABOVE_BOUND_S = 1
ABOVE_KEPT_S = 20
ABOVE_LATE_S = 30
# Where the stand-in browser asks to be placed in the giveway case, and its size: under the open
# panel, clear of the pill (the open panel spans 530-1390 x 0-628 on the screen).
BROWSER_AT = (780, 300)
BROWSER_SIZE = (360, 90)
# How soon the window a program opened must be seen once it is shown, while the opener that started
# it stays (xdg-open in generic mode stays as long as the application), and how long it is waited
# for at most (to tell how late it came).
GIVE_WAY_BOUND_S = 1
GIVE_WAY_LATE_S = 30
# How long a click's effect on the microphone is looked for before the click counts as having
# pressed nothing (its effect takes a fraction of a second where it is made).
NOT_PRESSED_S = 10
# Openings tried before giving up on clicking inside one (one may run between two looks at the
# window's hit area).
OPENING_TRIES = 10


def dark_share(region, step=3):
    """The share of the screen's pixels in `region` that are as dark as the panel's body (a plain
    application window draws light ones)."""
    import shell_walk as walk
    from wm_notch import dark
    rows = [line for _, line in walk.sampled_rows(walk.grab(region), step)]
    total = sum(len(line) for line in rows)
    return sum(dark(rgb) for line in rows for rgb in line) / total if total else 0.0


def case_giveway(binary, root, keep):
    """A web address opened from the Links tool: the stand-in browser's window, placed under the open
    panel, is seen within a bound (the panel has given way). Then the pointer rests on the pill's
    centre, where the open panel's title bar has its "Mute microphone" button: a click there while
    the panel is still opening presses nothing (the private sound server's microphone stays on and
    the button keeps its name), and a click at the same spot once the panel is open presses it."""
    import shell_walk as walk
    from wm_notch import WINDOW_SIZE, Bystanders, Notch
    from app_e2e import Failure, check, sound_server, wait_for, window_info
    from window_life_e2e import Pointer

    env = stand_in_browser(root, at=BROWSER_AT, size=BROWSER_SIZE)
    sound = sound_server(root, env)
    others = notch = browser = None

    def muted():
        reply = subprocess.run(["pactl", "get-source-mute", "mic"], env=env, capture_output=True, text=True)
        return "yes" in reply.stdout

    try:
        # The user's own windows, one of them active (icewm keeps the keyboard from a notch clicked
        # on an empty desktop).
        others = Bystanders()
        notch = Notch(binary, root, accessible=True, extra_env=env)
        notch.wait_shown()
        notch.wait_pill()
        if os.environ.get("QUORVEL_WM") == "fluxbox":
            # No panel hosts tray items here: the icon goes to fluxbox's own (XEmbed) tray.
            wait_for("the tray icon in fluxbox's tray", notch.tray_icon_docked, timeout=walk.START_BOUND_S)
        others.activate("A")
        page = walk.Page(notch.app.process.pid)
        notch.open()
        ox, oy = notch.origin()
        walk.WINDOW["id"], walk.WINDOW["origin"] = notch.xid, (ox, oy)
        # The open panel at rest: its box on the screen and the size of its hit area (the box and
        # the page's margin, as Notch.box reads it).
        panel = (ox + (WINDOW_SIZE[0] - walk.PANEL_SIZE[0]) // 2, oy) + walk.PANEL_SIZE
        open_hit = (walk.PANEL_SIZE[0] + 29, walk.PANEL_SIZE[1] + 15)
        tray = wait_for("the panel's tray", lambda: page.node(
            lambda n: walk.role(n) == "landmark" and walk.name(n) == "Quorvel tools"))
        take_field(page, tray, notch, "Links", "Search the web")
        subprocess.run(["xdotool", "type", "--delay", "40", "example.org"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        browser = wait_for("the stand-in browser's window", browser_shown, timeout=60)
        info = window_info(str(browser))
        where = (info["x"], info["y"], info["width"], info["height"])
        check(panel[0] <= where[0] and where[0] + where[2] <= panel[0] + panel[2] and panel[1] < where[1]
              and where[1] + where[3] <= panel[1] + panel[3],
              f"the stand-in browser's window {where} does not lie under the open panel {panel}")
        shown = time.monotonic()
        if not walk.wait_quietly(lambda: dark_share(where) < 0.1, GIVE_WAY_LATE_S, interval=0.02):
            raise Failure(f"the window opened from the Links tool is not seen {GIVE_WAY_LATE_S} s after it was shown: "
                          f"{dark_share(where):.0%} of it shows the panel's dark body (the panel is "
                          f"{'closed' if notch.is_closed() else 'open'})")
        took = time.monotonic() - shown
        check(opened_by_running_opener(browser), "the stand-in browser's opener (xdg-open) is no longer running")
        check(took <= GIVE_WAY_BOUND_S, f"the window opened from the Links tool was seen {took:.1f} s after it was "
                                        f"shown, not within {GIVE_WAY_BOUND_S} s")
        print(f"the stand-in browser's window was seen {took:.2f} s after it was shown")
        close_window(browser)
        browser = None
        notch.leave()

        # The pointer rests on the pill's centre, which the open panel's "Mute microphone" button
        # covers; a click there as the panel opens under it.
        check(not muted(), "the microphone is muted before any click")
        cx, cy = ox + WINDOW_SIZE[0] // 2, oy + 14
        closed = notch.hit_rect()
        pointer = Pointer()

        def click_as_it_opens():
            """Glides onto the pill and clicks as soon as the window's hit area shows the panel on
            its way: neither the pill's nor the open panel's. False when it was not seen on its way."""
            notch.glide(cx, oy + 400, cx, cy)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                hit = notch.hit_rect()
                size = hit and (hit[2], hit[3])
                if size == open_hit:
                    return False
                if size and size != (closed[2], closed[3]):
                    pointer.click()
                    return True
                time.sleep(0.002)
            return False

        for _ in range(OPENING_TRIES):
            if click_as_it_opens():
                break
            notch.leave()
        else:
            raise Failure(f"no click landed inside an opening in {OPENING_TRIES} tries")
        wait_for("the panel to open", lambda: (notch.hit_rect() or (0, 0, 0, 0))[2:] == open_hit,
                 timeout=walk.START_BOUND_S)
        mic = wait_for("the title bar's microphone button",
                       lambda: page.button("Mute microphone") or page.button("Unmute microphone"),
                       timeout=walk.PAINT_BOUND_S)
        left, top, width, height = walk.extents(mic)
        check(left <= cx < left + width and top <= cy < top + height,
              f"the pill's centre {cx},{cy} is not on the open panel's \"Mute microphone\" button "
              f"{(left, top, width, height)}")
        if walk.wait_quietly(lambda: muted() or page.button("Unmute microphone"), NOT_PRESSED_S):
            raise Failure("a click on the pill as the panel opened under the resting pointer pressed the title bar's "
                          f"\"Mute microphone\" button (the microphone is {'muted' if muted() else 'on'})")

        # The same spot, the pointer unmoved, once the panel is open: the button takes the click.
        pointer.click()
        if not walk.wait_quietly(lambda: muted() and page.button("Unmute microphone"), 60):
            raise Failure("a click on the open panel's \"Mute microphone\" button did not mute the microphone "
                          f"(the microphone is {'muted' if muted() else 'on'})")

        own_windows_over_panel(page, notch)
        check(notch.app.alive(), "the program ended")

        # A press on the pill as the panel opens under it, which then drags: the notch follows it.
        pill_drags(notch, pointer, (cx, cy), open_hit)
        check(notch.app.alive(), "the program ended")
    except Failure:
        keep()
        raise
    finally:
        if browser:
            close_window(browser)
        if others:
            others.stop()
        if notch:
            notch.stop()
        sound.terminate()
        sound.wait()


def over_panel(notch, before, region, what):
    """Fails unless the part of `region` over the open panel no longer shows what the panel showed
    there (`before`, a grab of the panel's box) within OWN_WINDOW_BOUND_S, nor again OWN_WINDOW_KEPT_S later (the
    watchers that keep the notch on top have had their turns), with the panel open all along."""
    import shell_walk as walk
    from wm_notch import WINDOW_SIZE
    from app_e2e import check
    ox, oy = notch.origin()
    panel = (ox + (WINDOW_SIZE[0] - walk.PANEL_SIZE[0]) // 2, oy) + walk.PANEL_SIZE
    # Its part over the panel.
    left, top = max(region[0], panel[0]), max(region[1], panel[1])
    width = min(region[0] + region[2], panel[0] + panel[2]) - left
    height = min(region[1] + region[3], panel[1] + panel[3]) - top
    check(width >= 20 and height >= 10, f"{what} {region} does not lie over the open panel {panel}")
    region, inside = (left, top, width, height), (left - panel[0], top - panel[1], width, height)

    def shown():
        was = before.new_subpixbuf(*inside)
        return walk.changed_share(was, walk.grab(region), step=2) > 0.5
    check(walk.wait_quietly(shown, OWN_WINDOW_BOUND_S), f"{what} is hidden under the open panel")
    time.sleep(OWN_WINDOW_KEPT_S)
    check(shown(), f"{what} went under the open panel after it was seen")
    check(notch.is_open(), f"the panel closed while {what} was shown")


def own_windows_over_panel(page, notch):
    """The windows the program opens over its open panel are seen in front of it: the File Tray's
    file chooser (its location field) and the popup menu of a list (the Units tool's "From unit")."""
    import shell_walk as walk
    from wm_notch import WINDOW_SIZE, x
    from app_e2e import check, wait_for
    ox, oy = notch.origin()
    panel = (ox + (WINDOW_SIZE[0] - walk.PANEL_SIZE[0]) // 2, oy) + walk.PANEL_SIZE
    tray = wait_for("the panel's tray", lambda: page.node(
        lambda n: walk.role(n) == "landmark" and walk.name(n) == "Quorvel tools"))

    def choose(tool, button, roles):
        walk.click(wait_for(f"the tray's {tool} button", lambda: walk.find(
            tray, lambda n: walk.name(n) == tool and walk.role(n) == "push button")))
        return wait_for(f"the {tool} page's {button!r}", lambda: page.node(
            lambda n: walk.role(n) in roles and (walk.name(n) == button or walk.name(n).startswith(button + " "))),
            timeout=walk.PAINT_BOUND_S)

    browse = choose("File Tray", "Browse", ("push button",))
    wait_for("the open panel to hold still", lambda: walk.alike(walk.grab(panel), walk.grab(panel)))
    before = walk.grab(panel)
    walk.click(browse)
    dialog = wait_for("the file chooser", lambda: x("xdotool", "search", "--name", "^Add to File Tray$").split(),
                      timeout=walk.PAINT_BOUND_S)[0]
    x("xdotool", "windowactivate", "--sync", dialog)

    def location_field():
        chooser = walk.find(page.app, lambda n: walk.name(n) == "Add to File Tray"
                            and walk.role(n) in ("file chooser", "dialog"), max_depth=3)
        field = chooser and walk.find(chooser, lambda n: walk.role(n) == "text"
                                      and walk.has_state(n, walk.Atspi.StateType.FOCUSED), max_depth=24)
        return field if field and walk.extents(field)[2] > 0 else None
    # The keys are let go once the field shows, as a hand lets go: GTK's file chooser gives its
    # location field the keyboard as Ctrl+L goes down, and a release reaching the field before it
    # is realized makes GTK log a critical (its own fault, not the program's).
    x("xdotool", "keydown", "ctrl+l")
    try:
        field = wait_for("the file chooser's location field", location_field, timeout=walk.PAINT_BOUND_S)
    finally:
        x("xdotool", "keyup", "l", "ctrl")
    over_panel(notch, before, walk.extents(field), "the file chooser's location field")
    x("wmctrl", "-i", "-c", dialog)  # closed as with its title bar's button
    wait_for("the file chooser to close", lambda: not x("xdotool", "search", "--name", "^Add to File Tray$").strip(),
             timeout=walk.PAINT_BOUND_S)

    select = choose("Units", "From unit", ("combo box",))
    before = walk.grab(panel)
    opened = walk.popups()
    walk.click(select)
    menu = wait_for("the list's popup menu", lambda: [w for w in walk.popups() if w not in opened],
                    timeout=walk.PAINT_BOUND_S)[0]
    info = x("xwininfo", "-id", menu)
    place = tuple(int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
                  for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    over_panel(notch, before, place, "the list's popup menu")
    x("xdotool", "key", "Escape")  # taken by the list's menu, not the page
    check(walk.wait_quietly(lambda: menu not in walk.popups(), walk.PAINT_BOUND_S), "the list did not close")


# Drags of the pill as the panel opens under it, after the first (from the top dock to the right):
# from the right dock to the left and back, in turn.
PILL_DRAGS = int(os.environ.get("QUORVEL_PILL_DRAGS", "10"))
# A drag as a hand makes it: so many moves over so long, then the release.
DRAG_MOVES, DRAG_S = 40, 1.6
# A hit area this thick across the screen edge is a panel on its way, never a pill (40 px and the
# page's margin, a little more for some of what it shows).
OPENING_THICKNESS = 100


def pill_spot(dock, info):
    """A point on the closed pill of the notch whose window is `info`, on the dock `dock`."""
    left, top, w, h = info["x"], info["y"], info["width"], info["height"]
    return {"top": (left + w // 2, top + 14), "left": (left + 20, top + h // 2),
            "right": (left + w - 20, top + h // 2)}[dock]


def pill_drags(notch, pointer, start, open_hit):
    """From `start`, over the open panel on the top dock: the pointer leaves the notch, comes onto the
    pill from inside the screen (XTest motions) and presses as soon as the window's hit area shows the
    panel on its way; then DRAG_MOVES moves over DRAG_S to the middle of a side edge of the screen and
    the release. The window must then stand at that edge. First to the right, then PILL_DRAGS drags
    from one side to the other, in turn."""
    from wm_notch import screen_size
    from app_e2e import Failure, check, wait_for, window_info
    width, height = screen_size()
    at = list(start)

    def glide(to, moves=None, seconds=None):
        pointer.glide(at, to, moves, seconds)
        at[:] = to

    def closed():
        """The pill's hit area once the panel has closed and it has held still for 0.3 s (a hit area
        caught while the notch still shrinks would pass its last steps for an opening)."""
        rect = notch.hit_rect()
        if not rect or min(rect[2], rect[3]) >= 100:
            return None
        time.sleep(0.3)
        return rect if notch.hit_rect() == rect else None

    def docked(dock):
        info = window_info(str(notch.xid))
        return info["x"] == 0 if dock == "left" else info["x"] + info["width"] == width

    docks = ["right"] + ["left", "right"] * (PILL_DRAGS // 2) + ["left"] * (PILL_DRAGS % 2)
    current, done = "top", []
    for number, dock in enumerate(docks, 1):
        what = f"drag {number}, from the {current} dock to the {dock}"
        away = (width // 2, height // 2 + 150)
        glide(away)
        wait_for(f"the panel to close before {what}", closed, timeout=60)
        spot = pill_spot(current, window_info(str(notch.xid)))
        inward = {"top": (spot[0], spot[1] + 300), "left": (spot[0] + 300, spot[1]),
                  "right": (spot[0] - 300, spot[1])}[current]
        pressed = False
        for _ in range(OPENING_TRIES):
            glide(inward)
            glide(spot)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                rect = notch.hit_rect()
                size = rect and (rect[2], rect[3])
                if size == open_hit:
                    break
                # Thicker than any pill across the screen edge: the panel on its way. (The pill
                # itself changes its size with what it shows, the microphone's notice, say.)
                if size and size[1 if current == "top" else 0] >= OPENING_THICKNESS:
                    pointer.button(True)
                    pressed = True
                    break
                time.sleep(0.002)
            if pressed:
                break
            glide(away)
            wait_for(f"the panel to close before {what}", closed, timeout=60)
        check(pressed, f"{what}: no press landed inside an opening in {OPENING_TRIES} tries")
        glide((1 if dock == "left" else width - 2, height // 2), DRAG_MOVES, DRAG_S)
        pointer.button(False)
        let_go = time.monotonic()
        try:
            wait_for(f"the notch at the {dock} edge", lambda: docked(dock), timeout=30)
        except Failure:
            info = window_info(str(notch.xid))
            raise Failure(f"{what}: the window stands at {info['x']},{info['y']} {info['width']}x{info['height']} "
                          f"30 s after the release (docked before: {len(done)} of {len(docks)})") from None
        done.append(time.monotonic() - let_go)
        current = dock
    print(f"pill drags as the panel opened: {len(done)} of {len(docks)} docked, at most "
          f"{max(done):.2f} s after the release", flush=True)


def wm_notch_region():
    from wm_notch import screen_region
    return screen_region()


def case_workspace(binary, root, keep):
    from wm_notch import ALL_DESKTOPS, Notch, settled, switch_desktop, window_desktop
    from app_e2e import Failure, check, wait_for

    desktop = settled(wm_notch_region())
    notch = Notch(binary, root)
    try:
        notch.wait_shown()
        notch.wait_pill()

        def everywhere(where):
            try:
                wait_for(f"the notch {where}", lambda: window_desktop(notch.xid) == ALL_DESKTOPS and notch.pill_drawn(),
                         timeout=30)
            except Failure:
                raise Failure(f"the notch is not on every workspace {where}: _NET_WM_DESKTOP "
                              f"{window_desktop(notch.xid)}, pill {'shown' if notch.pill_drawn() else 'not shown'}")

        # Sent to workspace 2 (index 1) while the user is on the first; then the user goes to the
        # third: the window manager has moved the notch by then, as it handles requests in order.
        subprocess.run(["xdotool", "set_desktop_for_window", str(notch.xid), "1"], check=True)
        switch_desktop(2)
        everywhere("after it was sent to workspace 2, seen from workspace 3")
        switch_desktop(0)
        everywhere("back on workspace 1")

        done = subprocess.run([binary], env=notch.env, capture_output=True, text=True, timeout=120)
        check(done.returncode == 0, f"the second launch ended with {done.returncode}: {done.stderr}")
        switch_desktop(3)
        everywhere("after a second launch, seen from workspace 4")
        notch.only_the_notch(desktop, "on workspace 4")
        check(notch.app.alive(), "the program ended")
    except Failure:
        keep()
        raise
    finally:
        notch.stop()


class WindowPixels:
    """A 32-bit window's own pixels read back from the X server (what a compositor shows)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self):
        from app_e2e import check
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(self.XImage)]
        self.display = self.lib.XOpenDisplay(None)
        check(self.display, "cannot open the display")

    def alpha(self, window, region):
        """The alpha of each pixel of `region` (window coordinates), row by row."""
        from app_e2e import check
        left, top, width, height = region
        image = self.lib.XGetImage(self.display, window, left, top, width, height, 0xFFFFFFFF, 2)
        check(bool(image), "cannot read the window back")
        im = image.contents
        check(im.depth == 32 and im.bits_per_pixel == 32, f"the window is not a 32-bit one (depth {im.depth})")
        stride = im.bytes_per_line
        data = ctypes.string_at(im.data, stride * im.height)
        self.lib.XDestroyImage(image)
        return [data[y * stride:y * stride + width * 4][3::4] for y in range(height)]  # B, G, R, A


def case_outline(binary, root, keep):
    from wm_notch import BODY, Notch, WINDOW_SIZE, dark, settled
    from app_e2e import Failure, check, wait_for
    import wm_desktop as wd

    display = wd.XRoot(os.environ["DISPLAY"])
    check(not display.composited(), "a compositor runs on this desktop")
    notch = Notch(binary, root)
    compositor = None
    try:
        notch.wait_shown()
        notch.wait_pill()
        bx, by, bw, bh = notch.box()
        ox, oy = notch.origin()
        shot = settled((bx - 30, by, bw + 60, bh + 4))

        # Between the body's straight sides and the shoulders: from the screen edge down to where
        # the shoulders have narrowed to less than a pixel, the pixels on both sides of the join.
        gaps = [(px, py, shot.pixel(px, py)) for py in range(by + 1, by + 15)
                for px in (bx - 1, bx, bx + 1, bx + bw - 2, bx + bw - 1, bx + bw) if not dark(shot.pixel(px, py))]
        if gaps:
            px, py, seen = gaps[0]
            raise Failure(f"the desktop shows between the pill {(bx, by, bw, bh)} and its shoulders at {len(gaps)} "
                          f"pixels, e.g. {px},{py} is {seen} where the notch's body {BODY} belongs")

        # The cut, then what the page draws: under a compositor the window keeps a little room
        # beside the outline for soft edges, so its pixels there can be read back.
        cut = notch.shapes.rects(notch.xid, notch.shapes.BOUNDING)
        check(cut and cut != [(0, 0) + WINDOW_SIZE], f"the window is not cut to the notch: {cut}")
        compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("xcompmgr to take the screen", display.composited)
        wait_for("the window's cut to leave room for soft edges",
                 lambda: notch.shapes.rects(notch.xid, notch.shapes.BOUNDING) not in (None, [], cut))
        shown = notch.shapes.rects(notch.xid, notch.shapes.BOUNDING)
        notch.wait_pill()
        # The page draws the whole pill anew after an opening (what the X server kept of the cut
        # window from before the compositor need not hold its alpha).
        notch.open()
        notch.leave()
        zone = (bx - ox - 24, by - oy, bw + 48, bh + 6)  # the pill, its shoulders and a margin
        pixels = WindowPixels()

        def kept(px, py, rects=cut):
            return any(r[0] <= px < r[0] + r[2] and r[1] <= py < r[1] + r[3] for r in rects)

        def mismatches():
            """What the cut and the page's pixels disagree on, once the page has drawn its pill into
            the window again (the compositor has the window drawn anew when it takes the screen)."""
            alpha = pixels.alpha(notch.xid, zone)
            body = [alpha[row][col] for row, col in ((2, 24 + 2), (2, 24 + bw - 3), (bh // 2, 24 + bw // 2), (2, 24 - 2))]
            if min(body) < 255:
                return None
            cut_drawn, kept_blank = [], []
            for row, values in enumerate(alpha):
                for col, a in enumerate(values):
                    px, py = zone[0] + col, zone[1] + row
                    if not kept(px, py, shown):  # the window holds nothing there to read
                        continue
                    if a >= 170 and not kept(px, py):
                        cut_drawn.append((px, py, a))
                    elif a <= 85 and kept(px, py):
                        kept_blank.append((px, py, a))
            return cut_drawn, kept_blank
        # A page still drawing disagrees for a moment; a cut that does not follow what it draws, for good.
        deadline = time.monotonic() + 90
        while (found := mismatches()) != ([], []) and time.monotonic() < deadline:
            time.sleep(0.3)
        check(found is not None, "the page's pill is not drawn in the window under a compositor within 90 s")
        cut_drawn, kept_blank = found
        check(not cut_drawn, f"the cut leaves out {len(cut_drawn)} pixels the page draws at least two thirds opaque "
                             f"(window x, y, alpha: {cut_drawn[:6]})")
        check(not kept_blank, f"the cut keeps {len(kept_blank)} pixels the page draws at most a third opaque, "
                              f"which show black without a compositor (window x, y, alpha: {kept_blank[:6]})")
        check(notch.app.alive(), "the program ended")
    except Failure:
        keep()
        raise
    finally:
        if compositor:
            compositor.kill()
            compositor.wait()
        notch.stop()
        display.close()


def run_here(argv):
    from app_e2e import Failure, check
    from wm_notch import Shot, screen_region
    case, wm, compositor, binary, shots = argv
    label = f"{case}-{wm}-{compositor}"

    def keep():
        """The screen as it was when a check failed."""
        Shot(screen_region()).save(os.path.join(shots, f"failed-{label}.png"))

    cases = {"focus": [case_focus], "keys": [case_keys], "workspace": [case_workspace],
             "desktop": [case_focus, case_workspace], "outline": [case_outline], "giveway": [case_giveway]}
    with tempfile.TemporaryDirectory(prefix=f"quorvel-wm-{case}-") as root:
        try:
            for number, run in enumerate(cases[case]):
                run(binary, os.path.join(root, str(number)), keep)
            # Nothing the program did under this window manager, from its start on, made GLib, GDK
            # or GTK log a critical (fluxbox's tray once made GDK log one at every start).
            from wm_notch import STARTED
            for started in STARTED:
                found = started.criticals()
                check(not found, f"the program logged {len(found)} critical line(s): " + "\n".join(found[:5]))
        except Failure as failure:
            print(f"FAIL {label}: {failure}", file=sys.stderr)
            return 1
    print(f"ok {label}")
    return 0


def main():
    return wm_desktop.run_case(sys.argv[1:], __file__, CASES, run_here, __doc__)


if __name__ == "__main__":
    sys.exit(main())
