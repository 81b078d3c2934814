#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Reads a table of a running program over the accessibility bus (AT-SPI), as
# a screen reader would, and prints one JSON line each time its cells change:
#   {"t": <CLOCK_MONOTONIC seconds>, "rows": [[cell, ...], ...]}
# after a first line {"ready": true} once the table was found. Ends after
# SECONDS, or when the program goes.
#
#   atspi_rows.py APPLICATION TABLE SECONDS
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, name, depth=0):
    if node is None or depth > 6:
        return None
    try:
        if node.get_role_name() == role and node.get_name() == name:
            return node
        for i in range(node.get_child_count()):
            hit = find(node.get_child_at_index(i), role, name, depth + 1)
            if hit is not None:
                return hit
    except gi.repository.GLib.Error:
        return None
    return None


def table_of(application, table):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == application:
            return find(app, "table", table)
    return None


def cells(table):
    table.clear_cache()
    rows = []
    for r in range(Atspi.Table.get_n_rows(table)):
        row = []
        for c in range(Atspi.Table.get_n_columns(table)):
            cell = Atspi.Table.get_accessible_at(table, r, c)
            row.append(cell.get_name() if cell is not None else "")
        rows.append(row)
    return rows


def main():
    application, name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    end = time.monotonic() + seconds
    table = None
    while table is None and time.monotonic() < end:
        table = table_of(application, name)
        if table is None:
            time.sleep(0.1)
    if table is None:
        print(json.dumps({"error": "no table named " + name}), flush=True)
        return 1
    print(json.dumps({"ready": True}), flush=True)
    last = None
    while time.monotonic() < end:
        try:
            rows = cells(table)
        except gi.repository.GLib.Error:
            return 0
        if rows != last:
            print(json.dumps({"t": time.monotonic(), "rows": rows}, ensure_ascii=False), flush=True)
            last = rows
        time.sleep(0.02)
    return 0


if __name__ == "__main__":
    sys.exit(main())
