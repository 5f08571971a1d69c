// SIGTERM, SIGHUP and SIGINT reach the handler from the message loop, never
// inside the signal, and Remove gives the signals their earlier action back.
#include "TermSignals.h"
#include "SimModem.h"

#include <QList>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(TermSignals, EachSignalReachesTheHandlerFromTheMessageLoop)
{
    QList<int> seen;
    ASSERT_TRUE(TermSignals::Install([&](int signal) { seen << signal; }));
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        seen.clear();
        ASSERT_EQ(::raise(signal), 0);
        // The process lives on; the handler waits for the message loop.
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_TRUE(WaitUntil([&] { return !seen.isEmpty(); }, 10000));
        EXPECT_EQ(seen, QList<int>{signal});
    }
    TermSignals::Remove();
}

TEST(TermSignals, RemoveGivesTheSignalsTheirEarlierActionBack)
{
    struct sigaction before[3];
    const int kinds[] = {SIGTERM, SIGHUP, SIGINT};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(kinds[i], nullptr, &before[i]), 0);
    ASSERT_TRUE(TermSignals::Install([](int) {}));
    TermSignals::Remove();
    for (int i = 0; i < 3; ++i) {
        struct sigaction after {};
        ASSERT_EQ(::sigaction(kinds[i], nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << kinds[i];
    }
}

}  // namespace
