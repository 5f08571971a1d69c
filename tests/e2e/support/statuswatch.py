#!/usr/bin/python3
# Prints each text a program's status line takes, as the accessibility
# interface (AT-SPI) reports it: the status line is the one plain widget of
# nmbrterm's window whose accessible name changes. "READY" once listening.
import sys

import pyatspi


def changed(event):
    try:
        if event.source.getRoleName() == "filler":
            print("STATUS " + (event.source.name or ""), flush=True)
    except Exception:
        pass  # the widget went away meanwhile


pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
print("READY", flush=True)
try:
    pyatspi.Registry.start()
except KeyboardInterrupt:
    sys.exit(0)
