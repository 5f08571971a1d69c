// "&Get Latest Data" pressed in nmbrterm's real window on an X server of
// its own, driven from outside with xdotool: the call, the Zmodem progress
// window while the archive comes in, the status line's texts (read as a
// screen reader reads them), and the hand-on to wxload (without BYPASS: a
// user is there to see it).
#include "support/DemoService.h"
#include "support/StatusWatch.h"
#include "support/XServer.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

TEST(LatestDataWindow, TheButtonRetrievesWithTheProgressWindowAndHandsOn)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "no Xvfb or xdotool";
    DemoService demo;
    ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
    // A transfer long enough to be seen: a larger archive, a paced line.
    ASSERT_TRUE(QFile::remove(demo.serviceFolder() + QStringLiteral("NMBR.ZIP")));
    {
        QProcess zip;
        zip.setWorkingDirectory(demo.serviceFolder());
        QFile big(demo.serviceFolder() + QStringLiteral("RADAR.DAT"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QByteArray bytes(60000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) ^ (i >> 3));
        big.write(bytes);
        big.close();
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("NMBR.ZIP"),
                                          QStringLiteral("RADAR.DAT")});
        ASSERT_TRUE(zip.waitForFinished(20000));
        ASSERT_EQ(zip.exitCode(), 0);
    }
    QString json = demo.quickConfig();
    json.replace(QStringLiteral("{\n  \"default_number\""), QStringLiteral("{\n  \"line_cps\": 20000,\n  \"default_number\""));
    ASSERT_TRUE(json.contains(QStringLiteral("line_cps")));
    // The service waits for the next request after the transfer, so the
    // script's HANGUP ends the call (as it would on a service that does not
    // hang up first) and the status line's texts come in one order.
    ASSERT_TRUE(json.contains(QStringLiteral("\"after_transfer\": \"hangup\"")));
    json.replace(QStringLiteral("\"after_transfer\": \"hangup\""), QStringLiteral("\"after_transfer\": \"prompt\""));
    ASSERT_TRUE(demo.startService(json));

    StatusWatch status;
    ASSERT_TRUE(status.start(x.environment(demo.environment())))
        << "no session bus or accessibility listener (dbus-daemon, at-spi2-core, python3-pyatspi)";
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {}, status.environment(x.environment(demo.environment())));
    const QString main = x.waitForWindow(QStringLiteral("^STORMEYE ONLINE"), 20000);
    ASSERT_FALSE(main.isEmpty()) << demo.errors(QStringLiteral("nmbrterm")).toStdString();

    // The button is the first of the row along the window's bottom edge
    // (its access key Alt+G is shared with "&Get Satellite Photo").
    const QSize size = x.size(main);
    ASSERT_TRUE(size.isValid());
    ASSERT_TRUE(x.click(main, 40, size.height() - 12));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("DIAL 5551234"), 20000));
    // The progress window shows while the archive comes in, and goes.
    const QString progress = x.waitForWindow(QStringLiteral("^File Transfer$"), 20000);
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return x.findWindow(QStringLiteral("^File Transfer$")).isEmpty(); }, 20000));

    // The status line followed the script and ended on its outcome; the
    // password never showed.
    EXPECT_TRUE(status.waitFor(QStringLiteral(" Script Complete!"), 20000)) << status.texts().join('|').toStdString();
    const QStringList texts = status.texts();
    // The change event names the widget, not its new text: the listener
    // reads the text when it handles the event, so a text that the next one
    // replaced at once can be missed, and one text can be read several
    // times. What it reads still comes in the order shown.
    const QStringList expected = {QStringLiteral(" Dialing..."),
                                  QStringLiteral(" Script: Waiting For Account: "),
                                  QStringLiteral(" Script: Waiting For Password: "),
                                  QStringLiteral(" Script: Waiting For File: "),
                                  QStringLiteral(" Starting File Transfer"),
                                  QStringLiteral(" Transferring"),
                                  QStringLiteral(" Transfer Successful"),
                                  QStringLiteral(" Hanging Up..."),
                                  QStringLiteral(" Script Complete!")};
    qsizetype last = 0;
    for (const QString& t : texts) {
        const qsizetype i = expected.indexOf(t);
        if (i < 0)
            continue;
        EXPECT_GE(i, last) << "\"" << t.toStdString() << "\" out of order among: " << texts.join('|').toStdString();
        last = std::max(last, i);
    }
    // The transfer lasts seconds on the paced line, and the last text stays.
    EXPECT_TRUE(texts.contains(QStringLiteral(" Transferring"))) << texts.join('|').toStdString();
    EXPECT_EQ(texts.last(), QStringLiteral(" Script Complete!")) << texts.join('|').toStdString();
    const auto at = [&](const QString& prefix) {
        for (int i = 0; i < texts.size(); ++i)
            if (texts[i].startsWith(prefix))
                return i;
        return -1;
    };
    EXPECT_EQ(at(QStringLiteral(" Script Error")), -1) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.join('|').contains(QStringLiteral("demo-password"))) << texts.join('|').toStdString();

    // Handed on without BYPASS; the loader stand-in shows its window.
    ASSERT_TRUE(demo.waitForWxload(20000));
    const QString log = demo.wxloadLog();
    EXPECT_TRUE(log.contains(QStringLiteral("arguments: (none)\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("  RADAR.DAT  60000 bytes\n"))) << log.toStdString();
    const QString loader = x.waitForWindow(QStringLiteral("^wxload \\(demonstration\\)$"), 20000);
    EXPECT_FALSE(loader.isEmpty());
    if (!loader.isEmpty())
        x.keys(loader, QStringLiteral("Return"));

    // The window is still there and usable after the retrieval.
    EXPECT_EQ(x.waitForWindow(QStringLiteral("^STORMEYE ONLINE"), 10000), main);
    EXPECT_EQ(nmbrterm->state(), QProcess::Running);
    nmbrterm->terminate();
    EXPECT_TRUE(demo.run(*nmbrterm, 20000));
}

}  // namespace
