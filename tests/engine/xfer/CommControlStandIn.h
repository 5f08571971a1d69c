#pragma once
// Weak stand-ins for the serial control's transfer, capture and port members
// that these tests touch. The control's own definitions, where they are
// built, take precedence at link time (a strong definition replaces a weak
// one), so the tests run against the real members as soon as they exist.
// Include in exactly one source file of a test program.
#include "comm/CommControl.h"

#include <QHash>
#include <QStringList>

namespace standin {
struct State {
    short protocol = 0;
    short statusDialog = 0;
    short captureMode = 0;
    QString captureName;
    short threshold = 0;
    short autoProcess = 0;
};
inline State& of(const CommControl* c)
{
    static QHash<const CommControl*, State> states;
    return states[c];
}
}  // namespace standin

#define STANDIN __attribute__((weak))

STANDIN short CommControl::XferProtocol() const { return standin::of(this).protocol; }
STANDIN bool CommControl::setXferProtocol(short p)
{
    if (p < 0 || p > 7)
        return false;
    standin::of(this).protocol = p;
    return true;
}
STANDIN short CommControl::XferStatusDialog() const { return standin::of(this).statusDialog; }
STANDIN void CommControl::setXferStatusDialog(short on) { standin::of(this).statusDialog = on; }
STANDIN bool CommControl::setDownload(const QString&) { return false; }
STANDIN bool CommControl::setUpload(const QString&) { return false; }
STANDIN bool CommControl::setUploadList(const QStringList&) { return false; }
STANDIN short CommControl::CaptureMode() const { return standin::of(this).captureMode; }
STANDIN void CommControl::setCaptureMode(short m) { standin::of(this).captureMode = m; }
STANDIN QString CommControl::CaptureFilename() const { return standin::of(this).captureName; }
STANDIN bool CommControl::setCaptureFilename(const QString& n)
{
    standin::of(this).captureName = n;
    return true;
}
STANDIN bool CommControl::PortOpen() const { return false; }
STANDIN bool CommControl::CDHolding() const { return false; }
STANDIN bool CommControl::setOutputBytes(const QByteArray&) { return false; }
STANDIN int CommControl::OutBufferCount() const { return 0; }
STANDIN void CommControl::setAutoProcess(short on) { standin::of(this).autoProcess = on; }
STANDIN short CommControl::RThreshold() const { return standin::of(this).threshold; }
STANDIN void CommControl::setRThreshold(short n) { standin::of(this).threshold = n; }

#undef STANDIN
