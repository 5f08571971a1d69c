#include "EngineClock.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace EngineClock {
namespace {
Source& source()
{
    static Source s;
    return s;
}

constexpr qint64 kDayMs = 86400 * 1000;
}  // namespace

float Now()
{
    if (source()) {
        double v = std::fmod(source()(), 86400.0);
        if (v < 0)
            v += 86400.0;
        return static_cast<float>(v);
    }
    // The system clock plus the zone's offset from UTC. The offset is looked
    // up once for every second of the clock: the look-up reads the zone's
    // file again each time, and a script's pause reads the clock with every
    // piece of data a transfer brings, a hundred times a second and more.
    // Offsets change on whole seconds, so the result is the same.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    const qint64 s = utc >= 0 ? utc / 1000 : (utc - 999) / 1000;
    if (s != second) {
        second = s;
        offsetMs = static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(s * 1000).offsetFromUtc()) * 1000;
    }
    qint64 ms = (utc + offsetMs) % kDayMs;
    if (ms < 0)
        ms += kDayMs;
    return static_cast<float>(ms / 1000.0);
}

void SetSource(Source s) { source() = std::move(s); }

bool IsReal() { return !source(); }

Stopwatch::Stopwatch() : m_start(Now())
{
    if (IsReal())
        m_steady.start();
}

double Stopwatch::Seconds() const
{
    if (m_steady.isValid() && IsReal())
        return static_cast<double>(m_steady.nsecsElapsed()) / 1e9;
    double now = Now();
    if (now < m_start)
        now += 86400.0;
    return now - m_start;
}

}  // namespace EngineClock
