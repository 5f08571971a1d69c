#pragma once
// Event-driven receiving off while the engine reads a control itself (the
// waits, the modem operations, a script run, the plain-text send): the
// control's AutoProcess and RThreshold are kept, switched off, and put back
// when the helper goes, on every way out. A control deleted meanwhile is
// left alone; a value that was 0 is not written again. Meanwhile the line
// counts as in use (LineInUse).
#include "RodezOdaz.h"
#include "comm/CommControl.h"

#include <QPointer>

namespace RodezOdaz {

class ReceiveOff {
public:
    explicit ReceiveOff(CommControl* control) : m_c(control), m_use(control)
    {
        m_auto = control->AutoProcess();
        if (m_auto != 0)
            control->setAutoProcess(0);
        m_threshold = control->RThreshold();
        if (m_threshold != 0)
            control->setRThreshold(0);
    }
    ~ReceiveOff() { restore(); }
    // Puts the kept values back now (once; the destructor then does nothing).
    void restore()
    {
        if (m_c) {
            if (m_auto != 0)
                m_c->setAutoProcess(m_auto);
            if (m_threshold != 0)
                m_c->setRThreshold(m_threshold);
        }
        m_c = nullptr;
        m_use.release();
    }
    ReceiveOff(const ReceiveOff&) = delete;
    ReceiveOff& operator=(const ReceiveOff&) = delete;

private:
    QPointer<CommControl> m_c;
    short m_auto = 0;
    short m_threshold = 0;
    LineUse m_use;
};

}  // namespace RodezOdaz
