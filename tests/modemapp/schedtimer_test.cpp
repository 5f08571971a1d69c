// The auto-dialer window on a clock the tests move: the schedule and zone
// read at load, the next event shown, an event firing, the re-arm, and the
// menu item's caption.
#include "COMMDESK1Schedule.h"
#include "schedtimer.h"

#include "SimModem.h"
#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>

using namespace COMMDESK1;

namespace {

class AutoDialer : public ::testing::Test {
protected:
    void SetUp() override
    {
        TZOffsetHours = 0;
        AutoRetrieval = 0;
        DataZipName.clear();
        NextEventIndex = 0;
        ScheduleCount = 0;
        setClock(12, 0);
        SetLocalClock([this] { return now; });
        SetRetrievalTimerStarter([this] { ++retrievals; });
        home.writeFile(QStringLiteral("data/timezone.dat"), "\"EST\",-5\r\n\"GMT\",0\r\n\"CET\",1\r\n");
        SetAutodialerItem(&sad);
        SetAutodialerCaption(QStringLiteral("Start &Autodialer"));
    }
    void TearDown() override
    {
        if (AutoDialerWindow())
            AutoDialerWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetLocalClock({});
        SetRetrievalTimerStarter({});
        SetAutodialerItem(nullptr);
    }
    void setClock(int h, int m, int s = 0) { now = QDateTime(QDate(2026, 8, 20), QTime(h, m, s)); }
    // A schedule in `zone` with events at the given "hh:mm" times (every
    // other row of a half-hour grid is empty).
    void schedule(const QString& zone, const QList<QPair<QString, QString>>& events)
    {
        QByteArray text = "\"" + zone.toLatin1() + "\",#00:30:00#\r\n";
        for (int t = 0; t < 24 * 60; t += 30) {
            const QString hhmm = QStringLiteral("%1:%2").arg(t / 60, 2, 10, QLatin1Char('0')).arg(t % 60, 2, 10, QLatin1Char('0'));
            QString kind;
            for (const auto& e : events)
                if (e.first == hhmm)
                    kind = e.second;
            text += "\"" + hhmm.toLatin1() + "\",\"" + kind.toLatin1() + "\"\r\n";
        }
        home.writeFile(QStringLiteral("data/scheddd.dat"), text);
    }
    QString label(const char* name) const
    {
        return AutoDialerWindow()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    schedtimer* open()
    {
        sad_Click();
        schedtimer* w = AutoDialerWindow();
        if (w && w->isVisible())
            w->Timer1_Timer();
        return w && w->isVisible() ? w : nullptr;
    }

    TempHome home;
    BoxAnswers boxes;
    QDateTime now;
    int retrievals = 0;
    QAction sad;
    const QString data = QStringLiteral("Data: ");
    const QString photo = QStringLiteral("Sat Photo: ");
};

TEST_F(AutoDialer, NoEventsSaysSoAndClosesWithTheItemReset)
{
    schedule(QStringLiteral("GMT"), {});
    EXPECT_EQ(open(), nullptr);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt, QStringLiteral("No Events Scheduled.  Use schedule function to set up events."));
    EXPECT_EQ(boxes.asked()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.asked()[0].style, 16);
    EXPECT_EQ(sad.text(), QStringLiteral("Start &Autodialer"));
}

TEST_F(AutoDialer, NextEventAroundTheDay)
{
    schedule(QStringLiteral("GMT"), {{"03:00", data}, {"09:30", photo}, {"21:00", data}});
    struct Case {
        int h, m;
        const char* next;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, "03:00 GMT", "Data Retrieval"},            // before the first
        {3, 0, "09:30 GMT", "Satellite Photo Retrieval"},  // during an entry's minute: the following one
        {9, 29, "09:30 GMT", "Satellite Photo Retrieval"},
        {21, 0, "03:00 GMT", "Data Retrieval"},  // at the last entry's minute: the first
        {23, 59, "03:00 GMT", "Data Retrieval"},  // after the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        setClock(c.h, c.m);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(sad.text(), QStringLiteral("End &Autodialer"));
        EXPECT_EQ(label("Nexteventtime"), QString::fromLatin1(c.next));
        EXPECT_EQ(label("Nextevent"), QString::fromLatin1(c.what));
        EXPECT_EQ(ScheduleCount, 3);
        sad_Click();  // "End &Autodialer"
        EXPECT_EQ(AutoDialerWindow(), nullptr);
        EXPECT_EQ(sad.text(), QStringLiteral("Start &Autodialer"));
    }
}

TEST_F(AutoDialer, OneEntryIsAlwaysNext)
{
    schedule(QStringLiteral("GMT"), {{"12:00", photo}});
    for (int h : {0, 12, 13}) {
        setClock(h, 0);
        FindNextScheduledEvent();
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(NextEventIndex, 1);
        AutoDialerWindow()->close();
    }
}

// The local clock in the user's own time format, without the zone's name:
// where a locale puts it in brackets, the brackets go too, and quoted text
// of the format stays.
TEST(AutoDialerClock, LocalTimeInTheLocalesFormatWithoutTheZone)
{
    struct Case { const char* locale; const char* shown; };  // "" = only the general checks
    const Case cases[] = {
        {"de_DE", "21:05:07"}, {"hr_HR", "21:05:07"}, {"ca_ES", "21:05:07"}, {"eu_ES", "21:05:07"},
        {"nds_DE", "Klock 21.05:07"}, {"fr_CA", "21 h 05 min 07 s"}, {"en_US", ""}, {"zh_CN", ""},
        {"yue_HK", ""}, {"fa_IR", ""}, {"C", "21:05:07"},
    };
    for (const Case& c : cases) {
        const QLocale locale{QString::fromLatin1(c.locale)};
        const QString text = LocalTimeText(locale, QTime(21, 5, 7));
        const std::string why = std::string(c.locale) + ": " + locale.timeFormat(QLocale::LongFormat).toStdString() +
                                " -> " + text.toStdString();
        if (*c.shown) {
            EXPECT_EQ(text, QString::fromUtf8(c.shown)) << why;
        }
        EXPECT_FALSE(text.contains(QStringLiteral("()")) || text.contains(QStringLiteral("[]"))) << why;
        EXPECT_EQ(text, text.trimmed()) << why;
        EXPECT_FALSE(text.isEmpty()) << why;
    }
}

TEST_F(AutoDialer, ZoneOffsetGivesTheGmtClock)
{
    schedule(QStringLiteral("EST"), {{"03:30", data}});
    setClock(22, 10);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(TZOffsetHours, -5);
    EXPECT_EQ(label("gmttimel"), QStringLiteral("GMT: 03:10"));
    EXPECT_TRUE(label("localtime").startsWith(QStringLiteral("Local: ")));
    EXPECT_EQ(GMTNow.date(), QDate(2026, 8, 21));
    AutoDialerWindow()->close();

    // Case counts, and the later line wins.
    home.writeFile(QStringLiteral("data/timezone.dat"), "\"est\",3\r\n\"EST\",-5\r\n\"EST\",-4\r\n");
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(TZOffsetHours, -4);
    AutoDialerWindow()->close();
    // A zone the table does not name keeps the offset.
    schedule(QStringLiteral("XYZ"), {{"03:30", data}});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(TZOffsetHours, -4);
}

TEST_F(AutoDialer, AnEntryFiresAtItsMinuteAndTheReArmShowsTheNext)
{
    schedule(QStringLiteral("CET"), {{"10:00", photo}, {"11:00", data}});
    setClock(10, 59, 50);  // 09:59 GMT
    schedtimer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("10:00 GMT"));
    EXPECT_TRUE(w->Timer1()->isActive());
    EXPECT_EQ(w->Timer1()->interval(), 100);
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("LayoutPanel3"))->palette().color(QPalette::Window),
              QColor(0, 128, 0));

    setClock(11, 0, 1);  // the clock runs on its own timer
    ASSERT_TRUE(WaitUntil([&] { return retrievals == 1; }, 5000));
    EXPECT_FALSE(w->Timer1()->isActive());
    EXPECT_EQ(w->Timer1()->interval(), 50000);
    EXPECT_EQ(AutoRetrieval, -1);
    EXPECT_EQ(DataZipName, QStringLiteral("NMBR1.ZIP"));
    EXPECT_EQ(label("Lastevent"), QStringLiteral("Satellite Photo Retrieval"));
    EXPECT_EQ(label("Lasteventtime"), QStringLiteral("10:00 GMT"));
    EXPECT_EQ(label("Lasteventresult"), QStringLiteral("OK"));

    // The retrieval ends after the minute: the next entry comes up.
    setClock(11, 3);
    RearmAutoDialer(true);
    EXPECT_EQ(AutoRetrieval, 0);
    EXPECT_TRUE(w->Timer1()->isActive());
    EXPECT_EQ(w->Timer1()->interval(), 50000);
    w->Timer1_Timer();
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("11:00 GMT"));
    EXPECT_EQ(label("Nextevent"), QStringLiteral("Data Retrieval"));

    // A failed one is shown so, and the schedule goes on.
    setClock(12, 0);
    w->Timer1_Timer();
    EXPECT_EQ(retrievals, 2);
    EXPECT_EQ(DataZipName, QStringLiteral("NMBR.ZIP"));
    RearmAutoDialer(false);
    EXPECT_EQ(label("Lasteventresult"), QStringLiteral("Failed"));
    EXPECT_EQ(AutoRetrieval, 0);
    EXPECT_TRUE(w->Timer1()->isActive());
}

// A clock that jumps forward past the next entry (set by hand, a change to
// summer time, a machine waking from sleep) goes on with the entry after
// the present time, or fires the entry of the minute it lands in; one set
// back waits for the entry it was waiting for, without firing again.
TEST_F(AutoDialer, AClockThatJumpsGoesOnWithTheEntryThatIsDue)
{
    schedule(QStringLiteral("GMT"), {{"00:30", data}, {"07:00", data}, {"07:30", photo}, {"09:00", data}, {"23:30", data}});
    struct Case {
        const char* what;
        QTime opened;     // the clock when the window opens
        QTime jumpedTo;   // the clock at the next tick
        const char* next; // the next entry shown after that tick
        int fired;        // retrievals handed over by that tick
        const char* zip;
    };
    const Case cases[] = {
        {"forward past one entry", QTime(6, 59, 50), QTime(8, 0, 10), "09:00 GMT", 0, ""},
        {"forward past two entries", QTime(6, 59, 50), QTime(9, 20), "23:30 GMT", 0, ""},
        {"forward into an entry's minute", QTime(6, 59, 50), QTime(7, 30, 2), "07:30 GMT", 1, "NMBR1.ZIP"},
        {"forward past the last entry of the day", QTime(23, 20), QTime(23, 59, 30), "00:30 GMT", 0, ""},
        {"back", QTime(7, 10), QTime(6, 0), "07:30 GMT", 0, ""},
        {"on by a tick", QTime(6, 59, 59), QTime(7, 0, 0), "07:00 GMT", 1, "NMBR.ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        retrievals = 0;
        DataZipName.clear();
        now = QDateTime(QDate(2026, 8, 20), c.opened);
        schedtimer* w = open();
        ASSERT_NE(w, nullptr);
        now = QDateTime(QDate(2026, 8, 20), c.jumpedTo);
        w->Timer1_Timer();
        EXPECT_EQ(retrievals, c.fired);
        EXPECT_EQ(DataZipName, QString::fromLatin1(c.zip));
        EXPECT_EQ(label(c.fired ? "Lasteventtime" : "Nexteventtime"), QString::fromLatin1(c.next));
        w->close();
        AutoRetrieval = 0;
    }

    // Left running: the entry after midnight fires on the next day.
    retrievals = 0;
    now = QDateTime(QDate(2026, 8, 20), QTime(23, 55));
    schedtimer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("00:30 GMT"));
    now = QDateTime(QDate(2026, 8, 21), QTime(0, 29, 59));
    w->Timer1_Timer();
    EXPECT_EQ(retrievals, 0);
    now = QDateTime(QDate(2026, 8, 21), QTime(0, 30));
    w->Timer1_Timer();
    EXPECT_EQ(retrievals, 1);
    // The retrieval ends, and the machine sleeps through 07:00 and 07:30.
    now = QDateTime(QDate(2026, 8, 21), QTime(0, 30, 40));
    RearmAutoDialer(true);
    w->Timer1_Timer();
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("07:00 GMT"));
    now = QDateTime(QDate(2026, 8, 21), QTime(8, 15));
    w->Timer1_Timer();
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("09:00 GMT"));
    EXPECT_EQ(retrievals, 1);
    now = QDateTime(QDate(2026, 8, 21), QTime(9, 0, 30));
    w->Timer1_Timer();
    EXPECT_EQ(retrievals, 2);
    EXPECT_EQ(label("Lasteventtime"), QStringLiteral("09:00 GMT"));
}

// An entry whose time is no GMT "hh:mm" is passed over, with one box that
// names the file and its lines; the entries after it come due as before.
TEST_F(AutoDialer, MalformedTimesArePassedOverAndNamedOnce)
{
    const QString path = home.writeFile(QStringLiteral("data/scheddd.dat"),
                                        "\"GMT\",#00:30:00#\r\n\"3:00\",\"Data: \"\r\n\"04:00\",\"Data: \"\r\n"
                                        "\"24:00\",\"Data: \"\r\n\"10:00\",\"\"\r\n\"10:60\",\"\"\r\n"
                                        "\"11:00\",\"Sat Photo: \"\r\n");
    setClock(3, 30);
    schedtimer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ScheduleCount, 2);
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("04:00 GMT"));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].prompt,
              QStringLiteral("Lines 2 and 4 of the schedule file \"%1\" were passed over: an entry's time is a GMT "
                             "time \"hh:mm\" from 00:00 to 23:59.")
                  .arg(path));
    setClock(4, 0);
    w->Timer1_Timer();
    EXPECT_EQ(retrievals, 1);
    EXPECT_EQ(DataZipName, QStringLiteral("NMBR.ZIP"));
    setClock(4, 1);
    RearmAutoDialer(true);
    w->Timer1_Timer();
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("11:00 GMT"));
    EXPECT_EQ(boxes.asked().size(), 1);
}

// Random bytes where a time belongs never reach the window: it opens as
// wide as with a good schedule.
TEST_F(AutoDialer, RandomBytesForATimeKeepTheWindowsWidth)
{
    schedule(QStringLiteral("GMT"), {{"12:30", data}});
    setClock(12, 0);
    ASSERT_NE(open(), nullptr);
    QCoreApplication::processEvents();  // the layout follows the labels' texts
    const int width = AutoDialerWindow()->width();
    AutoDialerWindow()->close();

    QByteArray junk;
    QRandomGenerator random(26);
    for (int i = 0; i < 300; ++i)
        junk += char(0x80 + random.bounded(0x80));
    home.writeFile(QStringLiteral("data/scheddd.dat"),
                   "\"GMT\",#00:30:00#\r\n\"" + junk + "\",\"Data: \"\r\n\"12:30\",\"Data: \"\r\n");
    schedtimer* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("12:30 GMT"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->width(), width);
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.asked()[0].prompt.startsWith(QStringLiteral("Line 2 of the schedule file ")));
}

// A retrieval that ends shortly before the next entry: the re-arm shows
// that entry at once, and when it fires on the next tick the last event
// names it, not the one before.
TEST_F(AutoDialer, AnEntryDueRightAfterTheReArmIsTheOneShownAsLast)
{
    schedule(QStringLiteral("GMT"), {{"10:00", photo}, {"10:30", data}});
    setClock(9, 59, 50);
    schedtimer* w = open();
    ASSERT_NE(w, nullptr);
    setClock(10, 0, 1);
    w->Timer1_Timer();
    ASSERT_EQ(retrievals, 1);
    EXPECT_EQ(label("Lastevent"), QStringLiteral("Satellite Photo Retrieval"));
    EXPECT_EQ(label("Lasteventtime"), QStringLiteral("10:00 GMT"));

    setClock(10, 29, 30);
    RearmAutoDialer(true);
    EXPECT_EQ(label("Nexteventtime"), QStringLiteral("10:30 GMT"));
    EXPECT_EQ(label("Nextevent"), QStringLiteral("Data Retrieval"));
    setClock(10, 30, 20);  // the clock's next tick, 50 seconds on
    w->Timer1_Timer();
    ASSERT_EQ(retrievals, 2);
    EXPECT_EQ(DataZipName, QStringLiteral("NMBR.ZIP"));
    EXPECT_EQ(label("Lastevent"), QStringLiteral("Data Retrieval"));
    EXPECT_EQ(label("Lasteventtime"), QStringLiteral("10:30 GMT"));
    EXPECT_EQ(label("Lasteventresult"), QStringLiteral("OK"));
}

TEST_F(AutoDialer, ReArmAfterTheWindowClosedLoadsItAgain)
{
    schedule(QStringLiteral("GMT"), {{"10:00", data}});
    ASSERT_NE(open(), nullptr);
    AutoDialerWindow()->close();
    EXPECT_EQ(sad.text(), QStringLiteral("Start &Autodialer"));
    RearmAutoDialer(true);
    ASSERT_NE(AutoDialerWindow(), nullptr);
    EXPECT_TRUE(AutoDialerWindow()->isVisible());
    EXPECT_EQ(AutoDialerWindow()->Timer1()->interval(), 100);
    EXPECT_EQ(sad.text(), QStringLiteral("Start &Autodialer"));
}

TEST_F(AutoDialer, AtMostADayOfEntriesIsKept)
{
    QByteArray text = "\"GMT\",#00:05:00#\r\n";
    for (int i = 0; i < 300; ++i)
        text += "\"" + QStringLiteral("%1:%2").arg(i / 12 % 24, 2, 10, QLatin1Char('0')).arg(i % 12 * 5, 2, 10, QLatin1Char('0')).toLatin1() + "\",\"Data: \"\r\n";
    home.writeFile(QStringLiteral("data/scheddd.dat"), text);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(ScheduleCount, MaxScheduleEntries);
}

TEST_F(AutoDialer, MissingScheduleIsReported)
{
    EXPECT_EQ(open(), nullptr);
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_TRUE(boxes.asked()[0].prompt.contains(QStringLiteral("scheddd.dat")));
    EXPECT_EQ(boxes.asked()[1].prompt, QStringLiteral("No Events Scheduled.  Use schedule function to set up events."));
}

}  // namespace
