#pragma once
// Yielding to the message loop inside long operations, as the legacy code
// did with DoEvents, without spinning.

#include <QTimer>

namespace DoEvents {

// Handles the events that are waiting, then returns.
void Yield();

// Handles waiting events; if there are none, blocks until one arrives or
// maxMs milliseconds have passed. Use inside polling loops in place of a
// bare Yield so a long wait costs almost no processor time.
void Wait(int maxMs = 20);

// The waits of one loop that looks at its conditions after every event
// (a pause until a moment): its timer is set once for the time left, not
// again for every event that ends a pass, as Wait's is.
class Waiter {
public:
    Waiter();
    // As Wait, blocking at most maxMs milliseconds from now.
    void wait(int maxMs);

private:
    QTimer m_wake;
};

}  // namespace DoEvents
