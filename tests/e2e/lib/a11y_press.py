#!/usr/bin/python3
# Presses a button of the program's own window (not of the page inside it) through the
# accessibility bus, as a screen reader user does: on Wayland this is how a test reaches the
# close button that GTK draws in the window's title bar, with no pointer to click it with.
# Prints "pressed" once done; ends with status 1 when no such button is there.
#
#   a11y_press.py BUTTON_NAME [APPLICATION_NAME]     (default: io.ostrel.bridge)

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name, depth=0):
    if node is None or depth > 8:
        return None
    try:
        role = node.get_role_name()
        if role == "document web":
            return None  # the page's own buttons are not the window's
        if role == "push button" and (node.get_name() or "") == name:
            return node
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        try:
            found = find(node.get_child_at_index(i), name, depth + 1)
        except Exception:
            found = None
        if found is not None:
            return found
    return None


def main():
    button = sys.argv[1]
    wanted = sys.argv[2] if len(sys.argv) > 2 else "io.ostrel.bridge"
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or (app.get_name() or "") != wanted:
            continue
        node = find(app, button)
        if node is not None and node.get_action_iface() is not None:
            node.get_action_iface().do_action(0)
            print("pressed")
            return 0
    return 1


sys.exit(main())
