#!/usr/bin/python3
"""Prints, as JSON, what a screen reader reads over AT-SPI from the program with the given
process id: for each of its windows, every object with its role, name and the names of the
objects it is labelled by. Waits (up to the given seconds) until the program has `windows`
windows on the accessibility bus.

    atspi_tree.py PID WINDOWS SECONDS
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.GError:
            continue
    return None


def labelled_by(node):
    names = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            for i in range(relation.get_n_targets()):
                target = relation.get_target(i)
                if target is not None:
                    names.append(target.get_name() or "")
    return names


def walk(node, depth=0):
    states = node.get_state_set()
    entry = {
        "role": node.get_role_name(),
        "id": node.get_accessible_id() or "",
        "name": node.get_name() or "",
        "labelledBy": labelled_by(node),
        "showing": states.contains(Atspi.StateType.SHOWING),
        "children": [],
    }
    # Cells of a grid are many and named by their contents; the grid itself is what counts.
    if entry["role"] not in ("table", "tree table") and depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                entry["children"].append(walk(child, depth + 1))
    return entry


def main():
    pid, windows, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    deadline = time.monotonic() + seconds
    app = None
    while time.monotonic() < deadline:
        app = application(pid)
        if app is not None and app.get_child_count() >= windows:
            break
        time.sleep(0.2)
    if app is None:
        print("the program is not on the accessibility bus", file=sys.stderr)
        return 1
    tree = [walk(app.get_child_at_index(i)) for i in range(app.get_child_count())]
    json.dump(tree, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
