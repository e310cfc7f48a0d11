#!/usr/bin/python3
"""Reads the native panel as a screen reader does: through AT-SPI.

Finds the application with the given process id on the accessibility bus of
the session bus in DBUS_SESSION_BUS_ADDRESS, takes its window titled as
given, and prints one line per control of that window, in the order the
window lists them: "role: name", followed by " | description" where the
control has one (Qt gives a tooltip as the description). Needs Debian's
at-spi2-core and gir1.2-atspi-2.0 (python3-gi); the program must run with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on the same session bus.

Exit codes: 0 read, 1 no such application or window within the timeout,
2 bad arguments.
"""

import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_window(pid, title, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                for j in range(app.get_child_count()):
                    window = app.get_child_at_index(j)
                    if window is not None and window.get_name() == title:
                        return window
            except gi.repository.GLib.Error:
                continue  # an application that went away meanwhile
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def one_line(text):
    return " ".join(text.split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pid", type=int, required=True, help="the program's process id")
    parser.add_argument("--title", required=True, help="the title of the window to read")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds to wait for the window")
    args = parser.parse_args()

    window = find_window(args.pid, args.title, args.timeout)
    if window is None:
        print(f"no window {args.title!r} of process {args.pid} on the accessibility bus", file=sys.stderr)
        return 1
    for i in range(window.get_child_count()):
        control = window.get_child_at_index(i)
        line = f"{control.get_role_name()}: {one_line(control.get_name() or '')}"
        description = one_line(control.get_description() or "")
        if description:
            line += f" | {description}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
