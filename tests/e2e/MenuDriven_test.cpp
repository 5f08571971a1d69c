// nmbrterm's real window on an X server of its own, driven through its
// menus with xdotool: the account set up with "&Access Phone Number" and
// "&Userid/Password", in either order, and a retrieval with the login
// script they wrote; and
// "Start &Autodialer" firing a scheduled retrieval, from a schedule written
// as the schedule editor writes it and from one made in the editor itself.
#include "support/DemoService.h"
#include "support/XServer.h"

#include "files/ScheduleFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class MenuDriven : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.start())
            GTEST_SKIP() << "no Xvfb or xdotool";
        ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
    }
    // Starts nmbrterm on the service; its main window's id.
    QString startNmbrterm()
    {
        QProcessEnvironment env = x.environment(demo.environment());
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        nmbrterm = demo.start(QStringLiteral("nmbrterm"), {}, env);
        return x.waitForWindow(QStringLiteral("^STORMEYE ONLINE"), 20000);
    }
    // Communications > Start Autodialer; true when its window shows. The
    // menu opens on its first item; "Start &Autodialer" is its last (its
    // access key is shared with "H&angup").
    bool startAutodialer(const QString& main)
    {
        return x.openMenu(main, QStringLiteral("alt+c")) &&
               x.xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}) &&
               !x.waitForWindow(QStringLiteral("^STORMEYE Online Timer$"), 10000).isEmpty();
    }
    void TearDown() override
    {
        if (nmbrterm && nmbrterm->state() != QProcess::NotRunning) {
            nmbrterm->terminate();
            demo.run(*nmbrterm, 20000);
        }
    }
    // libfaketime, which starts a program on a clock of our choosing; "" when
    // it is not installed.
    static QString fakeTimeLibrary()
    {
        QDirIterator it(QStringLiteral("/usr/lib"), {QStringLiteral("libfaketime.so.1")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    QByteArray dataFile(const QString& name) const
    {
        const QDir data(demo.home() + QStringLiteral("data"));
        for (const QString& e : data.entryList(QDir::Files))
            if (e.compare(name, Qt::CaseInsensitive) == 0) {
                QFile f(data.filePath(e));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }
        return QByteArray();
    }
    XServer x;
    DemoService demo;
    std::unique_ptr<QProcess> nmbrterm;
};

// The account made with both dialogs, in either order, and a retrieval
// with the login script they wrote: the login script is in the form of the
// dialog confirmed last (DIAL from the phone-number dialog, SEND "atdt..."
// from the user-id dialog), and the demonstration's login template dials
// with either.
class AccountOrder : public MenuDriven, public ::testing::WithParamInterface<bool> {
protected:
    // Setup > Userid/Password.
    void userIdDialog(const QString& main)
    {
        ASSERT_TRUE(x.openMenu(main, QStringLiteral("alt+s")));
        ASSERT_TRUE(x.xdotool({QStringLiteral("key"), QStringLiteral("u")}));
        const QString user = x.waitForWindow(QStringLiteral("^Enter USERID and Password$"), 10000);
        ASSERT_FALSE(user.isEmpty());
        ASSERT_TRUE(x.type(user, QStringLiteral("DEMO")));
        ASSERT_TRUE(x.keys(user, QStringLiteral("Tab")));
        ASSERT_TRUE(x.type(user, QStringLiteral("demo-password")));
        ASSERT_TRUE(x.keys(user, QStringLiteral("Return")));
        ASSERT_TRUE(WaitUntil(
            [&] { return x.findWindow(QStringLiteral("^Enter USERID and Password$")).isEmpty(); }, 10000));
    }
    // Setup > Access Phone Number.
    void phoneDialog(const QString& main)
    {
        ASSERT_TRUE(x.openMenu(main, QStringLiteral("alt+s")));
        ASSERT_TRUE(x.xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        const QString phone = x.waitForWindow(QStringLiteral("^Enter Phone Number$"), 10000);
        ASSERT_FALSE(phone.isEmpty());
        ASSERT_TRUE(x.type(phone, QStringLiteral("5551234")));
        ASSERT_TRUE(x.keys(phone, QStringLiteral("Return")));
        ASSERT_TRUE(
            WaitUntil([&] { return x.findWindow(QStringLiteral("^Enter Phone Number$")).isEmpty(); }, 10000));
    }
};

TEST_P(AccountOrder, TheDialogsWriteTheLoginScriptARetrievalThenUses)
{
    const bool phoneLast = GetParam();
    // No account yet: the dialogs make it.
    for (const char* name : {"nmbr.inf", "nmbr.scr"})
        ASSERT_TRUE(QFile::remove(demo.home() + QStringLiteral("data/") + QLatin1String(name)));
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    const QString main = startNmbrterm();
    ASSERT_FALSE(main.isEmpty()) << demo.errors(QStringLiteral("nmbrterm")).toStdString();

    if (phoneLast) {
        userIdDialog(main);
        phoneDialog(main);
    } else {
        phoneDialog(main);
        userIdDialog(main);
    }
    if (HasFatalFailure())
        return;
    EXPECT_EQ(dataFile(QStringLiteral("nmbr.inf")), QByteArray("\"5551234\",\"DEMO\",\"demo-password\"\r\n"));
    const QByteArray script = dataFile(QStringLiteral("nmbr.scr"));
    EXPECT_TRUE(script.contains(phoneLast ? "\r\nDIAL \"5551234\", 20\r\n" : "\r\nSEND \"atdt5551234\"\r\n"))
        << script.toStdString();
    EXPECT_TRUE(script.contains("SEND \"DEMO\"")) << script.toStdString();

    // "&Get Latest Data" with that script: the number is dialled once and
    // the service lets it in.
    const QSize size = x.size(main);
    ASSERT_TRUE(size.isValid());
    ASSERT_TRUE(x.click(main, 40, size.height() - 12));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("DIAL"), 30000));
    EXPECT_EQ(demo.modem().lastReport(), QStringLiteral("DIAL 5551234"));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("LOGIN"), 30000));
    EXPECT_EQ(demo.modem().lastReport(), QStringLiteral("LOGIN ok"));
    ASSERT_TRUE(demo.waitForWxload(30000));
    EXPECT_TRUE(demo.wxloadLog().contains(QStringLiteral("  OUTLOOK.TXT  ")));
    EXPECT_EQ(demo.modem().reports().filter(QStringLiteral("DIAL")).size(), 1);
    const QString loader = x.waitForWindow(QStringLiteral("^wxload \\(demonstration\\)$"), 20000);
    if (!loader.isEmpty())
        x.keys(loader, QStringLiteral("Return"));
}

INSTANTIATE_TEST_SUITE_P(MenuDriven, AccountOrder, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UserIdThenPhoneNumber" : "PhoneNumberThenUserId");
                         });

TEST_F(MenuDriven, TheAutodialerFiresTheScheduledRetrieval)
{
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    // A schedule whose one entry is the current minute (GMT; the program
    // runs on UTC): the auto-dialer fires it as soon as it starts. Written
    // with seconds to spare so the minute cannot turn meanwhile.
    ASSERT_TRUE(WaitUntil([] { return QDateTime::currentDateTimeUtc().time().second() < 45; }, 20000));
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm"));
    ScheduleFiles::ScheduleHeader header;
    header.zone = QStringLiteral("GMT");
    const QByteArray schedule = ScheduleFiles::ScheduleBytes(header, {{now, QStringLiteral("Data: ")}});
    {
        QFile f(demo.home() + QStringLiteral("data/scheddd.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(schedule);
        QFile z(demo.home() + QStringLiteral("data/timezone.dat"));
        ASSERT_TRUE(z.open(QIODevice::WriteOnly));
        z.write("\"EST\",-5\r\n\"GMT\",0\r\n");
    }
    const QString main = startNmbrterm();
    ASSERT_FALSE(main.isEmpty()) << demo.errors(QStringLiteral("nmbrterm")).toStdString();

    ASSERT_TRUE(startAutodialer(main));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("REQUEST NMBR.ZIP"), 30000));
    // A scheduled retrieval hands on with BYPASS: nobody may be there.
    ASSERT_TRUE(demo.waitForWxload(30000));
    EXPECT_TRUE(demo.wxloadLog().contains(QStringLiteral("arguments: [BYPASS]\n"))) << demo.wxloadLog().toStdString();
    // The auto-dialer stays, waiting for the next entry.
    EXPECT_FALSE(x.findWindow(QStringLiteral("^STORMEYE Online Timer$")).isEmpty());
}

// The schedule made as a user makes it: "slotplan DD" opens on the
// demonstration's schedule, the Data icon is dragged onto the 00:30 GMT
// row, "Sa&ve/Exit". nmbrterm then runs on a clock (libfaketime) that is
// set shortly before that time once its auto-dialer is open, and the
// auto-dialer fires the entry.
TEST_F(MenuDriven, AScheduleMadeInTheEditorFiresInTheAutodialer)
{
    const QString fakeTime = fakeTimeLibrary();
    if (fakeTime.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed";
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    {
        QFile z(demo.home() + QStringLiteral("data/timezone.dat"));
        ASSERT_TRUE(z.open(QIODevice::WriteOnly));
        z.write("\"EST\",-5\r\n\"GMT\",0\r\n");
    }
    QProcessEnvironment env = x.environment(demo.environment());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    auto slotplan = demo.start(QStringLiteral("slotplan"), {QStringLiteral("DD")}, env);
    // The demonstration's schedule is there: the editor opens on it with no
    // box (a box would carry the program's title).
    const QString editor = x.waitForWindow(QStringLiteral("^STORMEYE ONLINE Direct Dial Scheduler$"), 20000);
    ASSERT_FALSE(editor.isEmpty()) << demo.errors(QStringLiteral("slotplan")).toStdString();
    EXPECT_TRUE(x.findWindow(QStringLiteral("^STORMEYE ONLINE Internet Scheduler$")).isEmpty());

    // The Data icon (right-hand panel) dragged onto the Retrieve cell of the
    // second row (00:30 GMT at the half-hour increment the editor opens with).
    ASSERT_TRUE(x.drag(editor, QPoint(576, 194), QPoint(285, 94)));
    ASSERT_TRUE(x.keys(editor, QStringLiteral("alt+v")));
    ASSERT_TRUE(demo.run(*slotplan, 20000));
    const QByteArray saved = dataFile(QStringLiteral("scheddd.dat"));
    ASSERT_TRUE(saved.startsWith("\"GMT\",#00:30:00#\r\n")) << saved.toStdString();
    ASSERT_TRUE(saved.contains("\r\n\"00:30\",\"Data: \"\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\n\"03:00\",\"Data: \"\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\n\"12:00\",\"Sat Photo: \"\r\n")) << saved.toStdString();

    // The schedule's zone is GMT. nmbrterm runs on a clock of the test's
    // (libfaketime reads its offset from a file, again at every reading):
    // at 00:20 while it starts and its auto-dialer opens, however long that
    // takes on a busy machine, then set forward to a few seconds before 00:30.
    const QString clockFile = demo.serviceFolder() + QStringLiteral("clock");
    const auto setClock = [&](const QTime& at) {
        const qint64 offset = QDateTime::currentDateTimeUtc().secsTo(QDateTime(QDate::currentDate(), at, Qt::UTC));
        // Replaced in one step: the library never reads a half-written file.
        const QString next = clockFile + QStringLiteral(".new");
        QFile f(next);
        if (!f.open(QIODevice::WriteOnly) || f.write((offset >= 0 ? "+" : "") + QByteArray::number(offset) + "\n") <= 0)
            return false;
        f.close();
        return std::rename(QFile::encodeName(next).constData(), QFile::encodeName(clockFile).constData()) == 0;
    };
    ASSERT_TRUE(setClock(QTime(0, 20)));
    env.insert(QStringLiteral("LD_PRELOAD"), env.value(QStringLiteral("LD_PRELOAD")) + QLatin1Char(' ') + fakeTime);
    env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile);
    env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    env.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    nmbrterm = demo.start(QStringLiteral("nmbrterm"), {}, env);
    const QString main = x.waitForWindow(QStringLiteral("^STORMEYE ONLINE"), 20000);
    ASSERT_FALSE(main.isEmpty()) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    ASSERT_TRUE(startAutodialer(main));
    ASSERT_TRUE(setClock(QTime(0, 29, 55)));
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("REQUEST NMBR.ZIP"), 90000));
    ASSERT_TRUE(demo.waitForWxload(30000));
    EXPECT_TRUE(demo.wxloadLog().contains(QStringLiteral("arguments: [BYPASS]\n"))) << demo.wxloadLog().toStdString();
}

}  // namespace
