// Closing nmbrterm's real window (its "&Exit" button, clicked on an X
// server of the test's own) while a handler waits inside: host mode waiting
// for a call, a played script in a 300-second wait. The process must end
// within seconds, hang up (DTR dropped) and give up its one-copy lock,
// instead of living on hidden inside the wait.
#include "support/DemoService.h"
#include "support/XServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <gtest/gtest.h>

namespace {

class ShutDownWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.start())
            GTEST_SKIP() << "no Xvfb or xdotool";
        ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
        ASSERT_TRUE(demo.startService(demo.quickConfig()));
        nmbrterm = demo.start(QStringLiteral("nmbrterm"), {}, x.environment(demo.environment()));
        main = x.waitForWindow(QStringLiteral("^STORMEYE ONLINE"), 20000);
        ASSERT_FALSE(main.isEmpty()) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
        // The port is open and the modem greeted.
        ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("CMD ATZ"), 20000));
    }
    void TearDown() override
    {
        if (nmbrterm && nmbrterm->state() != QProcess::NotRunning) {
            nmbrterm->kill();
            demo.run(*nmbrterm, 10000);
        }
    }
    // Chooses the menu's item that lies 'down' places below its first.
    bool choose(const QString& menuKey, int down)
    {
        if (!x.openMenu(main, menuKey))
            return false;
        QStringList keys{QStringLiteral("key")};
        for (int i = 0; i < down; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        return x.xdotool(keys);
    }
    // Clicks "&Exit", the last button of the row along the bottom edge
    // (7830 twips from the left, 1965 wide), and expects the process to
    // end through its shut-down within seconds.
    void exitAndExpectTheEnd()
    {
        const QSize size = x.size(main);
        ASSERT_TRUE(size.isValid());
        ASSERT_TRUE(x.click(main, 7830 / 15 + 60, size.height() - 12));
        QElapsedTimer sinceClick;
        sinceClick.start();
        ASSERT_TRUE(demo.run(*nmbrterm, 20000)) << "nmbrterm lives on after Exit";
        EXPECT_LT(sinceClick.elapsed(), 10000);
        EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(nmbrterm->exitCode(), 0) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
        EXPECT_TRUE(demo.modem().waitReport(QStringLiteral("DTR 0"), 10000));
        QLockFile lock(demo.settings() + QStringLiteral("nmbrterm.lock"));
        EXPECT_TRUE(lock.tryLock(0)) << "the one-copy lock is still held";
    }

    XServer x;
    DemoService demo;
    std::unique_ptr<QProcess> nmbrterm;
    QString main;
};

TEST_F(ShutDownWindow, ExitDuringHostModeEndsTheProgram)
{
    // Communications, "&Host Mode" (the second item): the modem is told to
    // answer, then the program waits up to an hour for a call.
    ASSERT_TRUE(choose(QStringLiteral("alt+c"), 1));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("CMD ATS0=1"), 20000));
    exitAndExpectTheEnd();
}

TEST_F(ShutDownWindow, ExitDuringAPlayedScriptsLongWaitEndsTheProgram)
{
    const QString script = demo.home() + QStringLiteral("data/wait.scr");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SEND \"ATI^M\"\r\nTIMEOUT 300\r\nWAITFOR \"never\"\r\nEND\r\n");
    }
    // Scripts, "&Play Script..." (the second item), and the script's name
    // typed into the file dialog.
    ASSERT_TRUE(choose(QStringLiteral("alt+r"), 1));
    const QString dialog = x.waitForWindow(QStringLiteral("^Play Script File$"), 20000);
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(x.type(dialog, script));
    ASSERT_TRUE(x.keys(dialog, QStringLiteral("Return")));
    // The script's first line has reached the modem: the wait runs.
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("CMD ATI"), 20000));
    exitAndExpectTheEnd();
}

}  // namespace
