#!/usr/bin/python3
# Prints, as JSON, what the accessibility bus shows of one program: every node's role, name,
# text, state and screen rectangle, depth first. The end-to-end tests read the page's words and
# find its controls this way, as a screen reader would, without any hook in the program.
#
#   a11y_tree.py [APPLICATION_NAME]     (default: io.ostrel.bridge, the program's name)

import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)


def text_of(node):
    try:
        t = node.get_text_iface()
        if t is not None:
            return t.get_text(0, t.get_character_count())
    except Exception:
        pass
    return ""


def extents_of(node):
    try:
        c = node.get_component_iface()
        if c is not None:
            e = c.get_extents(Atspi.CoordType.SCREEN)
            return [e.x, e.y, e.width, e.height]
    except Exception:
        pass
    return None


def walk(node, depth, out):
    # A node that goes away while it is read (the page redraws every 3 s) ends its branch.
    if node is None or depth > 60:
        return
    try:
        states = node.get_state_set()
        out.append({
            "depth": depth,
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "text": text_of(node),
            "extents": extents_of(node),
            "enabled": states.contains(Atspi.StateType.ENABLED),
            "showing": states.contains(Atspi.StateType.SHOWING),
            "focused": states.contains(Atspi.StateType.FOCUSED),
        })
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        walk(child, depth + 1, out)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else "io.ostrel.bridge"
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "") == wanted:
            walk(app, 0, out)
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
