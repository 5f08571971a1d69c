// The port side of the control.
// (Placeholder until the port side is built: never open.)
#include "CommControl.h"
#include "CommSides.h"

class CommPortSide {
public:
    explicit CommPortSide(CommControl* owner) : q(owner) {}
    CommControl* q;
};

CommPortSide* makePortSide(CommControl* owner) { return new CommPortSide(owner); }
void CommControl::PortDeleter::operator()(CommPortSide* p) const { delete p; }

short CommControl::AutoProcess() const { return 0; }
bool CommControl::writeToPort(const QByteArray&) { return false; }
void CommControl::bufferInput(const QByteArray&) {}
void CommControl::carrierChanged(bool) {}
