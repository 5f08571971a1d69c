#!/usr/bin/python3
# Prints each text a program's status line takes, as the accessibility
# interface (AT-SPI) reports it: the status line is the one plain widget of
# nmbrterm's window whose accessible name changes. "READY" once listening.
import sys

import pyatspi


def changed(event):
    # The new name travels with the event: asking the widget for its name
    # now could give a later text and lose this one.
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
