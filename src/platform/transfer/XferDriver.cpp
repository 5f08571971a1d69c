#include "XferDriver.h"

#include <algorithm>

namespace Xfer {

namespace {
constexpr int kPumpMs = 10;          // longest a top-up keeps the event loop waiting
constexpr qint64 kQuietMs = 100;     // a frame that stops short is collected after this
constexpr qint64 kUnknownDrainMs = 100;   // a full queue is looked at again (line rate unknown)
}

struct Driver::Busy {
    explicit Busy(Driver& d) : d(d) { ++d.m_depth; }
    ~Busy() { --d.m_depth; }
    Driver& d;
};

Driver::Driver(Link& link, QObject* parent) : QObject(parent), m_link(link)
{
    m_clock.start();
    m_link.onDrained = [this] { linkDrained(); };
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Driver::onTimer);
}

Driver::~Driver()
{
    m_link.onDrained = nullptr;
    setReadAhead(1);
}

void Driver::start(std::unique_ptr<Engine> engine)
{
    m_engine = std::move(engine);
    m_pending.clear();
    m_reported = false;
    m_pumpMore = false;
    if (!m_engine)
        return;
    m_engine->setStreamAhead(m_link.aheadLimit());
    m_lastFed = now();
    {
        Busy busy(*this);
        m_engine->start(now());
        flush();
    }
    m_pumpMore = pump();
    settle();
}

void Driver::received(const QByteArray& bytes)
{
    received(bytes.constData(), bytes.size());
}

void Driver::received(const char* data, qint64 n)
{
    if (!m_engine || m_engine->finished() || n <= 0)
        return;
    m_lastFed = now();
    if (m_depth > 0 || !m_pending.isEmpty()) {
        m_pending.append(data, n);
        if (m_depth > 0)
            return;   // handed over when the running call returns
    } else {
        // Nothing kept back: straight to the engine, without a copy.
        Busy busy(*this);
        m_engine->feed(data, n, now());
        flush();
    }
    settle();
}

void Driver::cancel()
{
    if (!running())
        return;
    {
        Busy busy(*this);
        m_engine->cancel(now());
        flush();
    }
    settle();
}

void Driver::carrierLost()
{
    if (!running())
        return;
    {
        Busy busy(*this);
        m_engine->carrierLost();
        m_engine->takeOutput();
    }
    settle();
}

void Driver::onTimer()
{
    if (!running() || m_depth > 0)
        return;
    if (now() < m_wakeAt) {
        // Left running for a later wake (see settle()): on to it.
        armTimer(now(), m_wakeAt);
        return;
    }
    {
        Busy busy(*this);
        m_engine->tick(now(), m_link.queued());
        flush();
    }
    m_pumpMore = pump();
    settle();
}

void Driver::linkDrained()
{
    if (!running() || m_depth > 0 || !m_engine->streaming())
        return;
    // Still half a queue or more: nothing to do until the line took more.
    if (m_link.queued() >= m_engine->streamAhead() / 2)
        return;
    m_pumpMore = pump();
    settle();
}

// A streaming sender on a link that takes everything at once (a fast line)
// is ticked again while the queue stays short, for a few milliseconds at
// most; a link that holds bytes back calls linkDrained() when it took them.
bool Driver::pump()
{
    if (m_depth > 0)
        return false;
    const qint64 until = now() + kPumpMs;
    while (running() && m_engine->streaming()) {
        const qint64 queued = m_link.queued();
        if (queued >= m_engine->streamAhead() / 2)
            return false;
        if (now() >= until)
            return true;
        Busy busy(*this);
        m_engine->tick(now(), queued);
        if (!m_engine->hasOutput())
            return false;
        flush();
    }
    return false;
}

void Driver::flush()
{
    if (m_engine && m_engine->hasOutput())
        m_link.send(m_engine->takeOutput());
}

void Driver::setReadAhead(qint64 bytes)
{
    bytes = std::max<qint64>(1, bytes);
    if (bytes == m_readAhead)
        return;
    m_readAhead = bytes;
    m_link.setReadAhead(bytes);
}

// Hands over the kept bytes, tops a streaming sender up, then sets the
// timer or reports the end.
void Driver::settle()
{
    while (m_depth == 0 && m_engine && !m_engine->finished() && !m_pending.isEmpty()) {
        QByteArray chunk;
        chunk.swap(m_pending);
        Busy busy(*this);
        m_engine->feed(chunk, now());
        flush();
    }
    if (m_depth > 0 || !m_engine)
        return;
    if (!m_engine->finished() && m_engine->streaming() && !m_pumpMore
        && m_link.queued() < m_engine->streamAhead() / 2)
        m_pumpMore = pump();
    if (m_engine->finished()) {
        m_timer.stop();
        m_pending.clear();
        setReadAhead(1);
        if (!m_reported) {
            m_reported = true;
            if (onFinished)
                onFinished(m_engine->result());
        }
        return;
    }
    const qint64 t = now();
    // The line may collect what the engine awaits, unless it has been quiet
    // for a while: then whatever is there is taken.
    setReadAhead(t - m_lastFed >= kQuietMs ? 1 : m_engine->awaiting());
    qint64 wake = m_engine->nextTick(t);
    if (m_readAhead > 1)
        wake = std::min(wake, m_lastFed + kQuietMs);
    if (m_engine->streaming()) {
        const qint64 queued = m_link.queued();
        const qint64 half = m_engine->streamAhead() / 2;
        if (m_pumpMore) {
            wake = t;   // the link takes all it gets: on after the events that came meanwhile
        } else if (queued >= half && !m_link.holdsBack()) {
            // Full, with everything in the system's driver: look again when
            // half the queue should be gone (a link that keeps bytes back
            // says when the line took some).
            const qint64 rate = m_link.lineRate();
            wake = std::min(wake, t + (rate > 0 ? (queued - half) * 1000 / rate + 1 : kUnknownDrainMs));
        }
    }
    // A receiver's time-out moves on with every block: a timer that fires
    // no later than wanted is left running (restarting it costs more than
    // the block), and goes on to the new time when it fires. One that would
    // fire before half the wait is over is set anew, so that steady data
    // (the short quiet above moves with every piece) does not wake the
    // program for nothing.
    m_wakeAt = wake;
    if (!m_timer.isActive() || m_timerAt > wake || (m_timerAt - t) * 2 < wake - t)
        armTimer(t, wake);
}

void Driver::armTimer(qint64 t, qint64 wake)
{
    const qint64 in = std::clamp<qint64>(wake - t, 0, 24 * 3600 * 1000);
    m_timerAt = t + in;
    m_timer.start(static_cast<int>(in));
}

}  // namespace Xfer
