#pragma once
// A raw tty device as the line of a transfer: non-blocking reads and writes
// on the event loop, and the count of bytes not yet on the line. What the
// line cannot take at once is kept and written as it drains, and each drain
// is reported (a streaming sender tops up then); the reader is woken for as
// many bytes as the transfer awaits (the terminal's VMIN).
#include "transfer/XferDriver.h"

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TtyLink : public QObject, public Xfer::Link {
public:
    TtyLink() = default;
    ~TtyLink() override;
    bool open(const QString& device, QString* error);
    void send(const QByteArray& bytes) override;
    qint64 queued() const override;
    bool holdsBack() const override { return m_head < m_queue.size(); }
    qint64 lineRate() const override { return m_lineRate; }
    void setReadAhead(qint64 bytes) override;
    std::function<void(const char* data, qint64 n)> onReceived;
    // Waits (on the event loop) until everything is on the line or maxMs passed.
    void drain(int maxMs);

private:
    void readable();
    void trace(char direction, const char* data, qint64 n) const;
    void applyReadAhead();
    void writable();
    // Writes what the line takes now; the number of bytes it took, or all
    // of them when the line is gone (they are dropped).
    qint64 writeOut(const char* data, qint64 size);
    int m_fd = -1;
    qint64 m_lineRate = 11520;   // the 115,200 bit/s it sets, ten bits a character
    int m_vmin = 1;              // VMIN of the terminal now
    qint64 m_readAhead = 1;      // what the driver asked for
    bool m_plenty = false;       // the last wake-up found much waiting
    bool m_trace = qEnvironmentVariableIsSet("XFER_TRACE");
    QByteArray m_queue;   // what the line could not take yet, from m_head on
    qint64 m_head = 0;
    std::unique_ptr<QSocketNotifier> m_read, m_write;
};
