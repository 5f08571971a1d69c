#!/usr/bin/python3
# Prints each text a program's status line takes, as the accessibility
# interface (AT-SPI) reports it: the status line is the one plain widget of
# nmbrterm's window whose accessible name changes. "READY" once listening.
import sys

import pyatspi


def changed(event):
    # Qt's bridge sends the widget with the event, not its new name: the
    # name is then asked for, and may already be a later text.
    try:
        if event.source.getRoleName() == "filler":
            name = event.any_data if isinstance(event.any_data, str) else event.source.name
            print("STATUS " + (name or ""), flush=True)
    except Exception:
        pass  # the widget went away meanwhile


pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
print("READY", flush=True)
try:
    pyatspi.Registry.start()
except KeyboardInterrupt:
    sys.exit(0)
