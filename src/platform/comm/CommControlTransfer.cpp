// The file transfers of the control and the automatic Zmodem start.
// (Placeholder until the transfer protocols are built: no transfer runs.)
#include "CommControl.h"
#include "CommSides.h"

class CommTransferSide {
public:
    explicit CommTransferSide(CommControl* owner) : q(owner) {}
    CommControl* q;
};

CommTransferSide* makeTransferSide(CommControl* owner) { return new CommTransferSide(owner); }
void CommControl::TransferDeleter::operator()(CommTransferSide* p) const { delete p; }

bool CommControl::transferFeed(const QByteArray&) { return false; }
void CommControl::zmodemDetect(const QByteArray&) {}
