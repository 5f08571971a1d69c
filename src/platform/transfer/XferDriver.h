#pragma once
// Runs one transfer engine over a link on the user-interface thread: hands
// it the received bytes, ticks it from a timer for its time-outs and for
// streaming, and sends what it produces. Received bytes that come in while
// the engine is busy (a handler of the "Preparing File" step yields to the
// message loop) are kept and handed over afterwards, in order.
#include "XferEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace Xfer {

class Link {
public:
    virtual ~Link() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // Bytes handed to send() that are not yet on the line (0 when unknown).
    virtual qint64 queued() const { return 0; }
    // Bytes a streaming sender may keep queued: about a second of the line.
    virtual qint64 aheadLimit() const { return 16384; }
    // Set by the driver: a link calls it when its queue has gone out, so a
    // streaming sender tops it up at once and a fast link stays full.
    std::function<void()> onDrained;
};

class Driver : public QObject {
    Q_OBJECT
public:
    explicit Driver(Link& link, QObject* parent = nullptr);
    ~Driver() override;

    // Starts the engine at once; the driver owns it until the next start.
    void start(std::unique_ptr<Engine> engine);
    bool running() const { return m_engine && !m_engine->finished(); }
    Engine* engine() const { return m_engine.get(); }

    void received(const QByteArray& bytes);
    // The link can take more: a streaming sender tops it up now.
    void linkDrained();
    void cancel();
    void carrierLost();
    // Milliseconds since the driver was made (the engines' clock).
    qint64 now() const { return m_clock.elapsed(); }

signals:
    // The engine ended (0 or -1). Do not delete the driver in a slot of it.
    void finished(short result);

private:
    void onTimer();
    void pump();
    void flush();
    void settle();
    struct Busy;

    Link& m_link;
    std::unique_ptr<Engine> m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    int m_depth = 0;
    bool m_reported = true;
};

}  // namespace Xfer
