#pragma once
// A serial control on the simulated modem, with the engine's shared state
// reset, the status line captured and a clock that tests can speed up.
#include "EngineClock.h"
#include "MWMODEM1.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "comm/CommControl.h"

#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the simulator and opens a control with the Tag "PortOne" on
    // it; its modem slot gets the generic modem's strings.
    void startModem(const QString& config = QString());
    // The engine's clock runs 'speed' times faster than real time from now
    // on, starting at 'base' seconds after midnight (real time of day when
    // negative).
    void fastClock(double speed, double base = -1);
    // Seconds on the engine's clock since 'since' (across midnight).
    static double clockSince(float since);
    // Sets CancelRequested, as the Esc key does, after the given real time.
    static void escAfter(int ms);
    // Watches BusyCode while the test runs: the flag turns true once a
    // Pause has been running.
    std::shared_ptr<bool> watchForPause();
    // Commands the simulator received, in order ("CMD ..." reports).
    QStringList modemCommands() const;

    SimModem sim;
    std::unique_ptr<CommControl> comm;
    QStringList statuses;
};
