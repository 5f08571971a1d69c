#include "CommControl.h"

#include "CommSides.h"

CommControl::CommControl(QWidget* parent) : QWidget(parent)
{
    m_port.reset(makePortSide(this));
    m_screen.reset(makeScreenSide(this));
    m_xfer.reset(makeTransferSide(this));
}

CommControl::~CommControl()
{
    // The transfer and the screen may still write to the port: end them first.
    m_xfer.reset();
    m_screen.reset();
    m_port.reset();
}

void CommControl::raiseEvent(short code)
{
    const short previous = m_commEvent;
    m_commEvent = code;
    emit OnComm();
    m_commEvent = previous;
}

void CommControl::portBytesArrived(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (transferFeed(bytes))
        return;
    captureFeed(bytes);
    if (AutoProcess() != 0)
        screenFeed(bytes);
    else
        bufferInput(bytes);
    zmodemDetect(bytes);
}

// carrierChanged() is defined with the transfer side (CommControlTransfer.cpp).
