#include "EngineClock.h"

#include <QTime>
#include <cmath>

namespace EngineClock {
namespace {
Source& source()
{
    static Source s;
    return s;
}
}  // namespace

float Now()
{
    if (source()) {
        double v = std::fmod(source()(), 86400.0);
        if (v < 0)
            v += 86400.0;
        return static_cast<float>(v);
    }
    return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
}

void SetSource(Source s) { source() = std::move(s); }

}  // namespace EngineClock
