#include "XferDriver.h"

namespace Xfer {

namespace {
constexpr int kIdleTickMs = 100;     // time-outs only
constexpr int kStreamTickMs = 5;     // a streaming sender tops up the line
constexpr int kSlowStreamTickMs = 50;   // ... with half a second or more still queued
constexpr int kPumpMs = 10;          // longest a top-up keeps the event loop waiting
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
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Driver::onTimer);
}

Driver::~Driver()
{
    m_link.onDrained = nullptr;
}

void Driver::start(std::unique_ptr<Engine> engine)
{
    m_engine = std::move(engine);
    m_pending.clear();
    m_reported = false;
    if (!m_engine)
        return;
    m_engine->setStreamAhead(m_link.aheadLimit());
    {
        Busy busy(*this);
        m_engine->start(now());
        flush();
    }
    settle();
}

void Driver::received(const QByteArray& bytes)
{
    if (!m_engine || m_engine->finished())
        return;
    m_pending.append(bytes);
    if (m_depth > 0)
        return;   // handed over when the running call returns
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
    {
        Busy busy(*this);
        m_engine->tick(now(), m_link.queued());
        flush();
    }
    pump();
    settle();
}

void Driver::linkDrained()
{
    if (!running() || m_depth > 0 || !m_engine->streaming())
        return;
    pump();
    settle();
}

// A streaming sender on a link that takes everything at once (a fast line)
// is ticked again while the queue stays short, for a few milliseconds at
// most; a link that holds bytes back calls linkDrained() when they are out.
void Driver::pump()
{
    if (m_depth > 0)
        return;
    const qint64 until = now() + kPumpMs;
    while (running() && m_engine->streaming() && now() < until) {
        const qint64 queued = m_link.queued();
        if (queued >= m_engine->streamAhead() / 2)
            break;
        Busy busy(*this);
        m_engine->tick(now(), queued);
        if (!m_engine->hasOutput())
            break;
        flush();
    }
}

void Driver::flush()
{
    if (m_engine && m_engine->hasOutput())
        m_link.send(m_engine->takeOutput());
}

// Hands over the kept bytes, then sets the timer or reports the end.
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
    if (m_engine->finished()) {
        m_timer.stop();
        m_pending.clear();
        if (!m_reported) {
            m_reported = true;
            emit finished(m_engine->result());
        }
        return;
    }
    // A streaming sender with plenty queued (a slow line) needs no 5 ms
    // wake-ups: the queue lasts for a second.
    const int interval = !m_engine->streaming() ? kIdleTickMs
                         : m_link.queued() >= m_engine->streamAhead() / 2 ? kSlowStreamTickMs
                                                                           : kStreamTickMs;
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}

}  // namespace Xfer
