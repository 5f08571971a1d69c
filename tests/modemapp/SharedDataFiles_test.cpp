// slotplan and nmbrterm's auto-dialer read one set of data files the same
// way: both programs run here on one program folder whose schedule file and
// time-zone table are named in upper case, the table with a damaged line.
#include "COMMDESK1Schedule.h"
#include "SLOTPLAN1.h"
#include "SlotForm.h"
#include "files/ScheduleFiles.h"
#include "schedtimer.h"

#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct Seen {
    std::int16_t offset = 0;
    QString local0300;  // slotplan: the local time of the 03:00 GMT row
    QString gmtClock;   // nmbrterm: the auto-dialer's GMT clock
    QStringList boxes;
};

// slotplan DD as it starts: the offset, the 03:00 row and the boxes shown.
Seen runSlotplan(const BoxAnswers& boxes)
{
    Seen seen;
    const int before = int(boxes.asked().size());
    SLOTPLAN1::Reset();
    SlotForm form;
    form.setDragRunner([](QWidget*, const QPixmap&) {});
    EXPECT_TRUE(form.Form_Load(QStringLiteral("DD")));
    seen.offset = SLOTPLAN1::TZOffsetHours;
    seen.local0300 = SLOTPLAN1::LocalTimes[6];
    EXPECT_EQ(SLOTPLAN1::GMTTimes[6], QStringLiteral("03:00 GMT"));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));  // the schedule was read
    for (int i = before; i < int(boxes.asked().size()); ++i)
        seen.boxes << boxes.asked()[i].prompt;
    form.close();
    return seen;
}

// nmbrterm's "Start &Autodialer" at 22:10 local time.
Seen runAutodialer(const BoxAnswers& boxes)
{
    Seen seen;
    const int before = int(boxes.asked().size());
    QAction sad;
    COMMDESK1::TZOffsetHours = 0;
    COMMDESK1::SetLocalClock([] { return QDateTime(QDate(2026, 8, 20), QTime(22, 10)); });
    COMMDESK1::SetRetrievalTimerStarter([] {});
    COMMDESK1::SetAutodialerItem(&sad);
    COMMDESK1::SetAutodialerCaption(QStringLiteral("Start &Autodialer"));
    COMMDESK1::sad_Click();
    schedtimer* w = COMMDESK1::AutoDialerWindow();
    EXPECT_TRUE(w && w->isVisible());  // the schedule was read
    if (w) {
        w->Timer1_Timer();
        seen.gmtClock = w->findChild<QLabel*>(QStringLiteral("gmttimel"))->text();
        w->close();
    }
    seen.offset = COMMDESK1::TZOffsetHours;
    for (int i = before; i < int(boxes.asked().size()); ++i)
        seen.boxes << boxes.asked()[i].prompt;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    COMMDESK1::SetLocalClock({});
    COMMDESK1::SetRetrievalTimerStarter({});
    COMMDESK1::SetAutodialerItem(nullptr);
    return seen;
}

TEST(SharedDataFiles, BothProgramsReadUpperCaseNamesAndADamagedTableAlike)
{
    struct Case {
        const char* zone;
        std::int16_t offset;
        const char* local0300;  // 03:00 GMT in the zone
        const char* gmtClock;   // 22:10 local in GMT
    };
    // A zone before the damaged line and one after it.
    const Case cases[] = {{"CST", -6, "09:00 PM", "GMT: 04:10"}, {"EST", -5, "10:00 PM", "GMT: 03:10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TempHome home;
        BoxAnswers boxes;
        const QString table =
            home.writeFile(QStringLiteral("data/TIMEZONE.DAT"), "\"CST\",-6\r\n\"BAD\",x\r\n\"EST\",-5\r\n");
        ScheduleFiles::ScheduleHeader header{QString::fromLatin1(c.zone), 30};
        QList<ScheduleFiles::ScheduleEntry> entries;
        for (int t = 0; t < 24 * 60; t += 30)
            entries.append({ScheduleFiles::FormatHHMM(t), t == 180 ? QStringLiteral("Data: ") : QString()});
        home.writeFile(QStringLiteral("data/SCHEDDD.DAT"), ScheduleFiles::ScheduleBytes(header, entries));
        const QString report = QStringLiteral("Line 2 of the time zone table \"%1\" was passed over: a line there gives "
                                              "a zone name in quotes and its offset from GMT in hours, such as "
                                              "\"EST\",-5.")
                                   .arg(table);

        const Seen slotplan = runSlotplan(boxes);
        const Seen nmbrterm = runAutodialer(boxes);

        EXPECT_EQ(slotplan.offset, c.offset);
        EXPECT_EQ(nmbrterm.offset, c.offset);
        EXPECT_EQ(slotplan.local0300, QString::fromLatin1(c.local0300));
        EXPECT_EQ(nmbrterm.gmtClock, QString::fromLatin1(c.gmtClock));
        EXPECT_EQ(slotplan.boxes, QStringList{report});
        EXPECT_EQ(nmbrterm.boxes, QStringList{report});
    }
}

// A line of the schedule file with its event left out: slotplan shows that
// row empty and every later row with its own event, and the auto-dialer
// keeps exactly the entries that have one, without a word about the lines
// after the damaged one.
TEST(SharedDataFiles, ADamagedScheduleLineSpoilsOnlyItsOwnRow)
{
    TempHome home;
    BoxAnswers boxes;
    home.writeFile(QStringLiteral("data/timezone.dat"), "\"GMT\",0\r\n");
    QByteArray text = "\"GMT\",#00:30:00#\r\n";
    for (int t = 0; t < 24 * 60; t += 30) {
        const QByteArray hhmm = ScheduleFiles::FormatHHMM(t).toLatin1();
        if (t == 90)
            text += "\"" + hhmm + "\"\r\n";  // 01:30, its event left out
        else
            text += "\"" + hhmm + "\",\"" + (t == 180 ? "Data: " : t == 720 ? "Sat Photo: " : "") + "\"\r\n";
    }
    home.writeFile(QStringLiteral("data/scheddd.dat"), text);

    SLOTPLAN1::Reset();
    {
        SlotForm form;
        form.setDragRunner([](QWidget*, const QPixmap&) {});
        ASSERT_TRUE(form.Form_Load(QStringLiteral("DD")));
        for (int i = 0; i < SLOTPLAN1::RowCount; ++i) {
            SCOPED_TRACE(SLOTPLAN1::GMTTimes[i].toStdString());
            EXPECT_EQ(SLOTPLAN1::RetrieveEvents[i],
                      i == 6 ? QStringLiteral("Data: ") : i == 24 ? QStringLiteral("Sat Photo: ") : QString());
        }
        form.close();
    }
    EXPECT_TRUE(boxes.asked().isEmpty());

    const Seen nmbrterm = runAutodialer(boxes);
    EXPECT_TRUE(nmbrterm.boxes.isEmpty());
    ASSERT_EQ(COMMDESK1::ScheduleCount, 2);
    EXPECT_EQ(COMMDESK1::ScheduleTimes[0], QStringLiteral("03:00"));
    EXPECT_EQ(COMMDESK1::ScheduleKinds[0], QStringLiteral("Data: "));
    EXPECT_EQ(COMMDESK1::ScheduleTimes[1], QStringLiteral("12:00"));
    EXPECT_EQ(COMMDESK1::ScheduleKinds[1], QStringLiteral("Sat Photo: "));
}

}  // namespace
