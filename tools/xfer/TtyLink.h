#pragma once
// A raw tty device as the line of a transfer: non-blocking reads and writes
// on the event loop, and the count of bytes not yet on the line.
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
    std::function<void(const QByteArray&)> onReceived;
    // Waits (on the event loop) until everything is on the line or maxMs passed.
    void drain(int maxMs);

private:
    void readable();
    void writable();
    // Writes what the line takes now; the number of bytes it took, or all
    // of them when the line is gone (they are dropped).
    qint64 writeOut(const char* data, qint64 size);
    int m_fd = -1;
    bool m_trace = qEnvironmentVariableIsSet("XFER_TRACE");
    QByteArray m_queue;   // what the line could not take yet, from m_head on
    qint64 m_head = 0;
    std::unique_ptr<QSocketNotifier> m_read, m_write;
};
