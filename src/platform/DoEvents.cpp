#include "DoEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace DoEvents {

void Yield()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Wait(int maxMs)
{
    Waiter().wait(maxMs);
}

Waiter::Waiter()
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
}

void Waiter::wait(int maxMs)
{
    maxMs = maxMs < 0 ? 0 : maxMs;
    if (!m_wake.isActive() || m_wake.remainingTime() > maxMs)
        m_wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace DoEvents
