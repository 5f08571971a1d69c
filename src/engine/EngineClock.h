#pragma once
// The clock of the engine's waits and pauses: seconds since local midnight,
// with fractions, falling back to 0 at midnight.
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

}  // namespace EngineClock
