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
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs < 0 ? 0 : maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace DoEvents
