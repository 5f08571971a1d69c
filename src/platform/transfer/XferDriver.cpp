#include "XferDriver.h"

namespace Xfer {

namespace {
constexpr int kIdleTickMs = 100;     // time-outs only
constexpr int kStreamTickMs = 5;     // a streaming sender tops up the line
}

struct Driver::Busy {
    explicit Busy(Driver& d) : d(d) { ++d.m_depth; }
    ~Busy() { --d.m_depth; }
    Driver& d;
};

Driver::Driver(Link& link, QObject* parent) : QObject(parent), m_link(link)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Driver::onTimer);
}

Driver::~Driver() = default;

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
    settle();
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
    const int interval = m_engine->streaming() ? kStreamTickMs : kIdleTickMs;
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}

}  // namespace Xfer
