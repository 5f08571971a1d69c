#pragma once
// The clock of the engine's waits and pauses: seconds since local midnight,
// with fractions, falling back to 0 at midnight.
#include <QElapsedTimer>
#include <functional>

namespace EngineClock {

// Seconds since local midnight, as a 32-bit floating-point value.
float Now();

// Tests replace the source of the clock (seconds since midnight, any
// value; it is taken modulo a day) to move time faster or across midnight.
// An empty function puts the real clock back.
using Source = std::function<double()>;
void SetSource(Source source);

// True while the real clock is in use: a wait on it can sleep until the
// moment it waits for.
bool IsReal();

// The time passed since the stopwatch was started, in seconds on the
// engine's clock, counted across midnight. On the real clock it is
// measured by the steady clock: the system clock set back or forward
// while a wait runs (by hand, by the time service, a change to or from
// summer time) neither ends the wait at once nor draws it out.
class Stopwatch {
public:
    Stopwatch();
    double Seconds() const;

private:
    float m_start;
    QElapsedTimer m_steady;  // invalid on a clock that tests replaced
};

}  // namespace EngineClock
