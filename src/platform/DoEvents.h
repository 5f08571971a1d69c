#pragma once
// Yielding to the message loop inside long operations, as the legacy code
// did with DoEvents, without spinning.

namespace DoEvents {

// Handles the events that are waiting, then returns.
void Yield();

// Handles waiting events; if there are none, blocks until one arrives or
// maxMs milliseconds have passed. Use inside polling loops in place of a
// bare Yield so a long wait costs almost no processor time.
void Wait(int maxMs = 20);

}  // namespace DoEvents
