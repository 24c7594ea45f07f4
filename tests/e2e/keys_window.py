"""A plain application window with a text field that takes the focus: what is typed into it shows in
the window's title, "NAME: text" (read with xdotool getwindowname). It stands in for a user's own
window, or for a program the notch starts (a browser: the address it was given shows as well, as
"NAME <address>: text").

usage: keys_window.py NAME [ADDRESS] [--at X,Y] [--size WIDTH,HEIGHT]
The window's WM_CLASS name is NAME, so `xdotool search --classname NAME` finds it. Without --at the
window manager places it.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def option(argv, flag):
    """The pair of numbers after `flag` ("X,Y"), and argv without them; None when absent."""
    if flag not in argv:
        return None, argv
    i = argv.index(flag)
    return tuple(int(v) for v in argv[i + 1].split(",")), argv[:i] + argv[i + 2:]


def main(argv):
    at, argv = option(argv, "--at")
    size, argv = option(argv, "--size")
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    name = argv[0]
    label = f"{name} {argv[1]}" if len(argv) > 1 else name
    GLib.set_prgname(name)
    window = Gtk.Window(title=f"{label}: ")
    window.set_default_size(*(size or (360, 90)))
    if at:
        window.move(*at)
    field = Gtk.Entry()
    field.connect("changed", lambda f: window.set_title(f"{label}: {f.get_text()}"))
    window.add(field)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
