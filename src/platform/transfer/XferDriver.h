#pragma once
// Runs one transfer engine over a link on the user-interface thread: hands
// it the received bytes, ticks it for its time-outs and for streaming, and
// sends what it produces. Received bytes that come in while the engine is
// busy (a handler of the "Preparing File" step yields to the message loop)
// are kept and handed over afterwards, in order.
//
// On a slow line the driver sleeps until the line can take or give more:
// the engine is ticked when its next time-out is due (Engine::nextTick),
// a streaming sender is topped up when the link reports that it took what
// was held back (about a second of the line stays queued), and the link is
// told how many bytes the engine awaits (Engine::awaiting), so that it wakes
// the driver for a frame's worth of bytes rather than for every few that
// trickle in. A frame that stops short is collected after a short quiet.
#include "XferEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace Xfer {

class Link {
public:
    virtual ~Link() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // Bytes handed to send() that are not yet on the line (0 when unknown).
    virtual qint64 queued() const { return 0; }
    // True while the link keeps bytes back itself (the system's driver did
    // not take them yet): it calls onDrained when the line took some.
    virtual bool holdsBack() const { return false; }
    // Bytes a streaming sender may keep queued: about a second of the line.
    virtual qint64 aheadLimit() const { return 16384; }
    // Characters a second the line carries (0 when unknown): how soon a
    // queue drains when the link cannot say so itself.
    virtual qint64 lineRate() const { return 0; }
    // The reader need not be woken before this many bytes are there (1: at
    // once). A link that cannot wait for more ignores it.
    virtual void setReadAhead(qint64 bytes) { (void)bytes; }
    // Set by the driver: a link calls it when the line took bytes it held
    // back (or its queue has gone out), so a streaming sender tops it up at
    // once and a fast link stays full.
    std::function<void()> onDrained;
};

// A terminal's VMIN for a reader that awaits `bytes`. The terminal driver
// wakes the reader once VMIN bytes are there (at most 255), but above 64 a
// read hands them out 64 at a time: a line whose last read brought 512
// bytes or more (`plentyRead`) gets no more than 64.
constexpr qint64 kPlentyRead = 512;
inline int terminalVmin(qint64 bytes, bool plentyRead)
{
    return static_cast<int>(std::clamp<qint64>(bytes, 1, plentyRead ? 64 : 255));
}

class Driver : public QObject {
public:
    explicit Driver(Link& link, QObject* parent = nullptr);
    ~Driver() override;

    // Starts the engine at once; the driver owns it until the next start.
    void start(std::unique_ptr<Engine> engine);
    bool running() const { return m_engine && !m_engine->finished(); }
    Engine* engine() const { return m_engine.get(); }

    void received(const QByteArray& bytes);
    void received(const char* data, qint64 n);
    // The link can take more: a streaming sender tops it up now.
    void linkDrained();
    void cancel();
    void carrierLost();
    // Milliseconds since the driver was made (the engines' clock).
    qint64 now() const { return m_clock.elapsed(); }

    // Called when the engine ended (0 or -1). Do not delete the driver in it.
    std::function<void(short result)> onFinished;

private:
    void onTimer();
    // Tops a streaming sender up; false when it stopped for time with the
    // link still taking everything (the driver goes on after other events).
    bool pump();
    void flush();
    void settle();
    void armTimer(qint64 t, qint64 wake);
    void setReadAhead(qint64 bytes);
    struct Busy;

    Link& m_link;
    std::unique_ptr<Engine> m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    int m_depth = 0;
    bool m_reported = true;
    bool m_pumpMore = false;     // the last top-up ran out of time, not of room
    qint64 m_readAhead = 1;      // what the link was last told
    qint64 m_lastFed = 0;        // when bytes last reached the engine
    qint64 m_wakeAt = 0;         // when the engine wants its next tick
    qint64 m_timerAt = 0;        // when the running timer fires
};

}  // namespace Xfer
