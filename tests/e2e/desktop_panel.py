"""A taskbar stand-in: a dock window along the bottom edge of the screen that reserves its band with
struts, as a desktop panel does. Prints "ready" once it is mapped and runs until it is killed.

usage: desktop_panel.py [HEIGHT]
"""
import subprocess
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11 gives windows their XIDs)


def main():
    height = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    geometry = Gdk.Display.get_default().get_primary_monitor().get_geometry()
    width, bottom = geometry.width, geometry.y + geometry.height
    panel = Gtk.Window(title="Panel")
    panel.set_type_hint(Gdk.WindowTypeHint.DOCK)  # before it is mapped, so the window manager sees a dock
    panel.set_decorated(False)
    panel.set_default_size(width, height)
    panel.move(geometry.x, bottom - height)
    panel.realize()
    xid = str(panel.get_window().get_xid())
    for name, value in (("_NET_WM_STRUT_PARTIAL", f"0,0,0,{height},0,0,0,0,0,0,{geometry.x},{geometry.x + width - 1}"),
                        ("_NET_WM_STRUT", f"0,0,0,{height}")):
        subprocess.run(["xprop", "-id", xid, "-f", name, "32c", "-set", name, value], check=True)
    panel.show_all()
    GLib.idle_add(lambda: print("ready", flush=True))
    Gtk.main()


if __name__ == "__main__":
    main()
