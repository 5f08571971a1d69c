// Weak stand-ins for the control's transfer members while the control has
// no transfers of its own: no transfer ever starts. The control's own
// definitions take precedence at link time once they are built.
#include "comm/CommControl.h"

#define STANDIN __attribute__((weak))
STANDIN short CommControl::XferProtocol() const { return 0; }
STANDIN bool CommControl::setXferProtocol(short p) { return p >= 0 && p <= 7; }
STANDIN short CommControl::XferStatusDialog() const { return 0; }
STANDIN void CommControl::setXferStatusDialog(short) {}
STANDIN bool CommControl::setDownload(const QString&) { return false; }
STANDIN bool CommControl::setUpload(const QString&) { return false; }
STANDIN bool CommControl::setUploadList(const QStringList&) { return false; }
STANDIN short CommControl::XferStatus() const { return 0; }
STANDIN bool CommControl::XferActive() const { return false; }
STANDIN void CommControl::CancelTransfer() {}
STANDIN QString CommControl::XferFileName() const { return QString(); }
STANDIN void CommControl::setXferFileName(const QString&) {}
#undef STANDIN
