// The schedule window: start-up, the time table, time zones, the schedule
// file, the automatic schedules and help.
#include "SlotFormTestSupport.h"

#include "MouseDriver.h"

#include "help/ContextIDs.h"
#include "tzform.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(SlotFormTest, CommandLineChoosesTheFileOrRefusesToStart)
{
    struct Case { const char* line; bool starts; const char* file; };
    const Case cases[] = {
        {"DD", true, "scheddd.dat"}, {"INTERNET", true, "sched.dat"}, {"dd", false, ""},
        {" DD", false, ""},          {"DD ", false, ""},               {"", false, ""},
        {"DD X", false, ""},
    };
    home.writeFile(QStringLiteral("data/sched.dat"), ScheduleBytes(QStringLiteral("EST"), 30));
    for (const Case& c : cases) {
        SLOTPLAN1::Reset();
        const int before = int(boxes.asked().size());
        EXPECT_EQ(start(QString::fromLatin1(c.line)), c.starts) << '"' << c.line << '"';
        if (c.starts) {
            EXPECT_EQ(SLOTPLAN1::ScheduleFileName, QString::fromLatin1(c.file));
            EXPECT_EQ(int(boxes.asked().size()), before) << c.line;
        } else {
            ASSERT_EQ(int(boxes.asked().size()), before + 1) << c.line;
            EXPECT_EQ(boxes.asked().last().prompt,
                      QStringLiteral("This program must be called from within the STORMEYE ONLINE program."));
            EXPECT_EQ(boxes.asked().last().title, QStringLiteral("Start Error"));
            EXPECT_EQ(boxes.asked().last().style, MsgBox::Critical);
        }
        form->close();
        form.reset();
    }
}

TEST_F(SlotFormTest, CaptionsFollowTheMode)
{
    ASSERT_TRUE(start(QStringLiteral("DD")));
    EXPECT_EQ(form->GridCaption(), QStringLiteral("STORMEYE ONLINE Direct Dial - Data Retrieval Schedule"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("STORMEYE ONLINE Direct Dial Scheduler"));
    form->close();
    form.reset();
    home.writeFile(QStringLiteral("data/sched.dat"), ScheduleBytes(QStringLiteral("EST"), 30));
    ASSERT_TRUE(start(QStringLiteral("INTERNET")));
    EXPECT_EQ(form->GridCaption(), QStringLiteral("STORMEYE ONLINE Internet - Data Retrieval Schedule"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("STORMEYE ONLINE Internet Scheduler"));
}

TEST_F(SlotFormTest, SecondCopyIsRefusedUntilTheFirstCloses)
{
    ASSERT_TRUE(start());
    SlotForm second;
    EXPECT_FALSE(second.Form_Load(QStringLiteral("DD")));
    ASSERT_FALSE(boxes.asked().isEmpty());
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("Scheduling session already active on your system."));
    EXPECT_EQ(boxes.asked().last().style, MsgBox::Information);
    form->close();
    form.reset();
    SlotForm third;
    EXPECT_TRUE(third.Form_Load(QStringLiteral("DD")));
    third.close();
}

TEST_F(SlotFormTest, LockThatCannotBeMadeIsNotTakenForASecondCopy)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray old = qgetenv("STORMEYE_SETTINGS");
    qputenv("STORMEYE_SETTINGS", dir.filePath(QStringLiteral("plain/settings")).toLocal8Bit());
    const bool started = start();
    qputenv("STORMEYE_SETTINGS", old);
    EXPECT_TRUE(started);
    ASSERT_FALSE(boxes.asked().isEmpty());
    EXPECT_NE(boxes.asked().first().prompt, QStringLiteral("Scheduling session already active on your system."));
    EXPECT_TRUE(boxes.asked().first().prompt.contains(dir.filePath(QStringLiteral("plain/settings"))))
        << boxes.asked().first().prompt.toStdString();
}

TEST_F(SlotFormTest, IncrementMenusGiveTheirRows)
{
    ASSERT_TRUE(start());
    struct Case { const char* menu; int rows; const char* last; };
    const Case cases[] = {{"h1", 24, "23:00 GMT"}, {"min30", 48, "23:30 GMT"}, {"min15", 96, "23:45 GMT"},
                          {"min5", 288, "23:55 GMT"}};
    for (const Case& c : cases) {
        trigger(c.menu);
        EXPECT_EQ(SLOTPLAN1::RowCount, c.rows) << c.menu;
        EXPECT_EQ(form->model()->rowCount(), c.rows) << c.menu;
        EXPECT_EQ(SLOTPLAN1::GMTTimes[0], QStringLiteral("00:00 GMT"));
        EXPECT_EQ(SLOTPLAN1::GMTTimes[c.rows - 1], QString::fromLatin1(c.last)) << c.menu;
        EXPECT_EQ(form->model()->index(c.rows - 1, 1).data().toString(), QString::fromLatin1(c.last));
    }
}

TEST_F(SlotFormTest, LocalTimesFollowTheZoneOffset)
{
    ASSERT_TRUE(start());  // EST, -5
    EXPECT_EQ(SLOTPLAN1::TZOffsetHours, -5);
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("03:00"))], QStringLiteral("10:00 PM"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("00:00"))], QStringLiteral("07:00 PM"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("17:30"))], QStringLiteral("12:30 PM"));
    EXPECT_EQ(form->model()->index(rowOf(QStringLiteral("03:00")), 2).data().toString(), QStringLiteral("10:00 PM"));

    SLOTPLAN1::TimeZoneName = QStringLiteral("EET");  // +2
    form->BuildTimeTable();
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("23:00"))], QStringLiteral("01:00 AM"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("22:00"))], QStringLiteral("12:00 AM"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("10:00"))], QStringLiteral("12:00 PM"));
}

TEST_F(SlotFormTest, LaterZoneLineOfTheSameNameWins)
{
    home.writeFile(QStringLiteral("data/timezone.dat"), "\"EST\",-5\r\n\"GMT\",0\r\n\"EST\",-4\r\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(SLOTPLAN1::TZOffsetHours, -4);
    EXPECT_EQ(SLOTPLAN1::LocalTimes[0], QStringLiteral("08:00 PM"));
}

TEST_F(SlotFormTest, FractionalOffsetsRoundHalfToEven)
{
    home.writeFile(QStringLiteral("data/timezone.dat"), "\"A\",5.5\r\n\"B\",4.5\r\n\"C\",-3.6\r\n");
    SLOTPLAN1::TimeZoneTable table;
    QString error;
    ASSERT_TRUE(SLOTPLAN1::ReadTimeZoneTable(&table, &error)) << error.toStdString();
    ASSERT_EQ(table.zones.size(), 3);
    EXPECT_EQ(table.zones[0].offset, 6);
    EXPECT_EQ(table.zones[1].offset, 4);
    EXPECT_EQ(table.zones[2].offset, -4);
}

TEST_F(SlotFormTest, ZoneDialogShowsTheZoneAndAChoiceRebuilds)
{
    ASSERT_TRUE(start());
    SLOTPLAN1::RetrieveEvents[6] = QStringLiteral("Data: ");
    trigger("fca");  // an option selected, labels filled
    int rebuilds = 0;
    tzform dialog([&] { ++rebuilds; form->BuildTimeTable(); }, form.get());
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("timecombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set Computer Clock Time Zone"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("EST"));
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));

    // Even the current zone clears the events and labels; the option stays.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[6].isEmpty());
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[6], QStringLiteral(" "));
    EXPECT_TRUE(child<QRadioButton>("option3d1")->isChecked());

    combo->setCurrentIndex(2);
    emit combo->activated(2);
    EXPECT_EQ(SLOTPLAN1::TimeZoneName, QStringLiteral("EET"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[rowOf(QStringLiteral("23:00"))], QStringLiteral("01:00 AM"));
    // A choice leaves the dialog open; "&Exit" closes it.
    EXPECT_EQ(dialog.result(), 0);
    dialog.findChild<QAction*>(QStringLiteral("ex2"))->trigger();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

// Leaving the zone dialog without choosing keeps the unsaved schedule:
// "&Exit", Esc, or the focus going to another window while it is open. The
// zone may stand in the table as it is, or not at all ("cet" where the
// table has "CET").
TEST_F(SlotFormTest, ZoneDialogLeftWithoutAChoiceKeepsTheSchedule)
{
    enum How { Exit, Escape, FocusElsewhere };
    for (const char* zone : {"CET", "cet"}) {
        for (How how : {Exit, Escape, FocusElsewhere}) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(int(how)));
            SLOTPLAN1::Reset();
            home.writeFile(QStringLiteral("data/scheddd.dat"),
                           ScheduleBytes(QString::fromLatin1(zone), 30, {{"03:00", "Data: "}}));
            ASSERT_TRUE(start());
            const int row = rowOf(QStringLiteral("03:00"));
            ASSERT_EQ(SLOTPLAN1::RetrieveEvents[row], QStringLiteral("Data: "));
            const QString local = SLOTPLAN1::LocalTimes[row];
            form->activateWindow();
            QApplication::setActiveWindow(form.get());

            bool met = false;
            bool focused = false;
            auto leave = [&](tzform* dialog) {
                met = true;
                auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("timecombo"));
                EXPECT_EQ(combo->currentText(), QString::fromLatin1(zone));
                dialog->activateWindow();
                QApplication::setActiveWindow(dialog);
                combo->setFocus(Qt::OtherFocusReason);
                focused = combo->hasFocus();
                if (how == Exit) {
                    dialog->findChild<QAction*>(QStringLiteral("ex2"))->trigger();
                } else if (how == Escape) {
                    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(target, &press);
                }
            };
            if (how == FocusElsewhere) {
                // Open beside the schedule window, the user clicks there.
                tzform dialog([this] { form->BuildTimeTable(); }, form.get());
                dialog.show();
                leave(&dialog);
                QApplication::setActiveWindow(form.get());
                EXPECT_FALSE(dialog.isActiveWindow());
                DoEvents::Yield();
            } else {
                // The menu item, modal: the dialog is left as soon as it is up.
                QTimer poll;
                int ticks = 0;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    auto* dialog = qobject_cast<tzform*>(QApplication::activeModalWidget());
                    if (dialog && dialog->isVisible() && !met)
                        leave(dialog);
                    else if (dialog && ++ticks > 2000)
                        dialog->done(QDialog::Rejected);  // left open: fail rather than hang
                });
                poll.start(5);
                trigger("stz");
            }
            EXPECT_TRUE(met);
            EXPECT_TRUE(focused);
            EXPECT_EQ(SLOTPLAN1::TimeZoneName, QString::fromLatin1(zone));
            EXPECT_EQ(SLOTPLAN1::RetrieveEvents[row], QStringLiteral("Data: "));
            EXPECT_EQ(SLOTPLAN1::LocalTimes[row], local);
            form->close();
            form.reset();
        }
    }
}

TEST_F(SlotFormTest, AutomaticSchedulesGiveTheirRows)
{
    ASSERT_TRUE(start());
    struct Case { const char* increment; const char* menu; int rows; const char* option; };
    const Case cases[] = {
        {"min30", "twoo", 4, "option3d4"},  {"min30", "fca", 8, "option3d1"},  {"min30", "ffa3h", 12, "option3d2"},
        {"min30", "ffa2", 16, "option3d3"}, {"h1", "twoo", 0, "option3d4"},    {"h1", "fca", 4, "option3d1"},
        {"h1", "ffa3h", 8, "option3d2"},    {"h1", "ffa2", 12, "option3d3"},   {"min15", "fca", 8, "option3d1"},
        {"min15", "ffa2", 16, "option3d3"}, {"min5", "ffa3h", 12, "option3d2"}, {"min5", "twoo", 4, "option3d4"},
    };
    for (const Case& c : cases) {
        trigger(c.increment);
        SLOTPLAN1::RetrieveEvents[rowOf(QStringLiteral("03:00"))] = QStringLiteral("Sat Photo: ");
        SLOTPLAN1::RetrieveEvents[rowOf(QStringLiteral("04:00"))] = QStringLiteral("Sat Photo: ");
        trigger(c.menu);
        int data = 0, other = 0;
        for (int i = 0; i < SLOTPLAN1::RowCount; ++i) {
            if (SLOTPLAN1::RetrieveEvents[i] == QLatin1String("Data: "))
                ++data;
            else if (!SLOTPLAN1::RetrieveEvents[i].isEmpty())
                ++other;
        }
        EXPECT_EQ(data, c.rows) << c.increment << ' ' << c.menu;
        EXPECT_EQ(other, 0) << c.increment << ' ' << c.menu;
        EXPECT_TRUE(child<QRadioButton>(c.option)->isChecked()) << c.menu;
    }
    trigger("min30");
    trigger("fca");
    QStringList rows;
    for (int i = 0; i < SLOTPLAN1::RowCount; ++i)
        if (!SLOTPLAN1::RetrieveEvents[i].isEmpty())
            rows << SLOTPLAN1::GMTTimes[i].left(5);
    EXPECT_EQ(rows, (QStringList{"02:30", "03:00", "09:00", "09:30", "15:00", "15:30", "21:00", "21:30"}));
}

TEST_F(SlotFormTest, AdvisoryOptionsLabelTheScheduleColumn)
{
    ASSERT_TRUE(start());
    SLOTPLAN1::RetrieveEvents[4] = QStringLiteral("Sat Photo: ");
    child<QRadioButton>("option3d3")->click();  // 2 hour intermediate
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("01:00"))], QStringLiteral("Intermediate Advisory"));
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("03:00"))], QStringLiteral("Complete Advisory"));
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("02:30"))], QStringLiteral("Tropical WX Outlook"));
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("02:00"))], QString());
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[4], QStringLiteral("Sat Photo: "));  // options never change events
    child<QRadioButton>("option3d4")->click();
    EXPECT_FALSE(child<QRadioButton>("option3d3")->isChecked());
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("03:00"))], QString());
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("09:30"))], QStringLiteral("Tropical WX Outlook"));
    // A rebuild clears the labels and keeps the option.
    trigger("min15");
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[rowOf(QStringLiteral("09:30"))], QStringLiteral(" "));
    EXPECT_TRUE(child<QRadioButton>("option3d4")->isChecked());
}

// The advisory options clicked with the mouse and moved between with the
// arrow keys label the Schedule column; a click or the keys in the grid
// only move its current cell.
TEST_F(SlotFormTest, OptionsAndGridWithTheMouseAndTheKeys)
{
    ASSERT_TRUE(start());
    const int full = rowOf(QStringLiteral("03:00")), three = rowOf(QStringLiteral("06:00")),
              two = rowOf(QStringLiteral("05:00"));
    auto labels = [&] {
        return QStringList{SLOTPLAN1::ScheduleLabels[full], SLOTPLAN1::ScheduleLabels[three],
                           SLOTPLAN1::ScheduleLabels[two]};
    };
    auto* option2 = child<QRadioButton>("option3d2");
    QTest::mouseClick(option2, Qt::LeftButton);
    EXPECT_TRUE(option2->isChecked());
    EXPECT_EQ(labels(), (QStringList{"Complete Advisory", "Intermediate Advisory", ""}));

    option2->setFocus(Qt::MouseFocusReason);
    KeyOn(option2, Qt::Key_Down);
    auto* option3 = child<QRadioButton>("option3d3");
    ASSERT_TRUE(option3->isChecked()) << "the arrow key moves to the next option";
    EXPECT_EQ(labels(), (QStringList{"Complete Advisory", "", "Intermediate Advisory"}));
    KeyOn(option3, Qt::Key_Up);
    EXPECT_TRUE(option2->isChecked());
    EXPECT_EQ(labels(), (QStringList{"Complete Advisory", "Intermediate Advisory", ""}));

    SLOTPLAN1::RetrieveEvents[full] = QStringLiteral("Data: ");
    form->model()->Refresh();
    for (int column : {1, 3}) {
        ClickItem(grid(), form->model()->index(full, column));
        EXPECT_EQ(grid()->currentIndex(), form->model()->index(full, column));
        EXPECT_FALSE(form->Dragging());
    }
    KeyOn(grid(), Qt::Key_Down);
    EXPECT_EQ(grid()->currentIndex(), form->model()->index(full + 1, 3));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[full], QStringLiteral("Data: "));
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[full + 1].isEmpty());
    EXPECT_EQ(form->HighlightRow(), -1);
}

TEST_F(SlotFormTest, NoOptionSelectedAtStart)
{
    ASSERT_TRUE(start());
    for (const char* n : {"option3d1", "option3d2", "option3d3", "option3d4"})
        EXPECT_FALSE(child<QRadioButton>(n)->isChecked()) << n;
}

TEST_F(SlotFormTest, SavedFileHasTheExactBytes)
{
    ASSERT_TRUE(start());
    trigger("h1");
    SLOTPLAN1::RetrieveEvents[3] = QStringLiteral("Data: ");
    SLOTPLAN1::RetrieveEvents[5] = QStringLiteral("Sat Photo: ");
    trigger("saveit");
    EXPECT_FALSE(form->isVisible());
    QByteArray expected = "\"EST\",#01:00:00#\r\n";
    for (int h = 0; h < 24; ++h)
        expected += QStringLiteral("\"%1:00\",\"%2\"\r\n")
                        .arg(h, 2, 10, QLatin1Char('0'))
                        .arg(h == 3 ? QStringLiteral("Data: ") : h == 5 ? QStringLiteral("Sat Photo: ") : QString())
                        .toLatin1();
    EXPECT_EQ(readAll(home.path(QStringLiteral("data/scheddd.dat"))), expected);
    EXPECT_EQ(expected.count("\r\n"), 25);
    // Nothing left behind in the data folder.
    EXPECT_EQ(QDir(home.path(QStringLiteral("data"))).entryList(QDir::Files).size(), 2);
}

TEST_F(SlotFormTest, SaveThenStartAgainShowsTheSameEvents)
{
    ASSERT_TRUE(start());
    trigger("min5");
    SLOTPLAN1::TimeZoneName = QStringLiteral("CET");
    SLOTPLAN1::RetrieveEvents[rowOf(QStringLiteral("03:00"))] = QStringLiteral("Data: ");
    SLOTPLAN1::RetrieveEvents[287] = QStringLiteral("Sat Photo: ");
    SLOTPLAN1::ScheduleLabels[0] = QStringLiteral("Complete Advisory");
    trigger("saveit");
    form.reset();
    EXPECT_EQ(readAll(home.path(QStringLiteral("data/scheddd.dat"))).count("\r\n"), 289);

    SLOTPLAN1::Reset();
    ASSERT_TRUE(start());
    EXPECT_EQ(SLOTPLAN1::RowCount, 288);
    EXPECT_EQ(SLOTPLAN1::TimeZoneName, QStringLiteral("CET"));
    EXPECT_EQ(SLOTPLAN1::LocalTimes[0], QStringLiteral("01:00 AM"));
    for (int i = 0; i < SLOTPLAN1::RowCount; ++i) {
        const QString want = i == rowOf(QStringLiteral("03:00")) ? QStringLiteral("Data: ")
                             : i == 287                          ? QStringLiteral("Sat Photo: ")
                                                                 : QString();
        EXPECT_EQ(SLOTPLAN1::RetrieveEvents[i], want) << i;
    }
    EXPECT_EQ(SLOTPLAN1::ScheduleLabels[0], QStringLiteral(" "));
    EXPECT_TRUE(boxes.asked().isEmpty());
}

TEST_F(SlotFormTest, ExitLeavesTheFileUnchanged)
{
    const QByteArray before = readAll(home.path(QStringLiteral("data/scheddd.dat")));
    ASSERT_TRUE(start());
    trigger("ffa2");
    trigger("ExitMenuOption");
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readAll(home.path(QStringLiteral("data/scheddd.dat"))), before);
}

TEST_F(SlotFormTest, RowsAreFilledByPosition)
{
    // Header 1:00 over 48 half-hour lines: the first 24 lines fill the rows.
    QMap<QString, QString> ev{{"03:00", "Data: "}, {"11:30", "Sat Photo: "}, {"12:00", "Data: "}};
    QByteArray bytes = ScheduleBytes(QStringLiteral("EST"), 30, ev);
    bytes.replace("#00:30:00#", "#01:00:00#");
    home.writeFile(QStringLiteral("data/scheddd.dat"), bytes);
    ASSERT_TRUE(start());
    EXPECT_EQ(SLOTPLAN1::RowCount, 24);
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));        // the 03:00 line is the 7th
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[23], QStringLiteral("Sat Photo: "));  // the 11:30 line is the 24th
    EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[3].isEmpty());
    EXPECT_TRUE(boxes.asked().isEmpty());
}

TEST_F(SlotFormTest, UnknownIncrementIsReadAsHalfAnHour)
{
    QByteArray bytes = ScheduleBytes(QStringLiteral("EST"), 30, {{"03:00", "Data: "}});
    bytes.replace("#00:30:00#", "#00:01:00#");
    home.writeFile(QStringLiteral("data/scheddd.dat"), bytes);
    ASSERT_TRUE(start());
    EXPECT_EQ(SLOTPLAN1::TimeIncrement, 30);
    EXPECT_EQ(SLOTPLAN1::RowCount, 48);
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));
}

TEST_F(SlotFormTest, MissingOrShortFilesAreReportedAndTheDayStartsEmpty)
{
    QFile::remove(home.path(QStringLiteral("data/scheddd.dat")));
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("scheddd.dat")));
    EXPECT_EQ(SLOTPLAN1::RowCount, 48);
    EXPECT_EQ(SLOTPLAN1::TimeZoneName, QStringLiteral("EST"));
    form->close();
    form.reset();

    // Ten data lines only: the rest of the day is empty.
    SLOTPLAN1::Reset();
    home.writeFile(QStringLiteral("data/scheddd.dat"),
                   ScheduleBytes(QStringLiteral("EST"), 30, {{"03:00", "Data: "}}, 10));
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.asked().size(), 2);
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("only 10 of its 48")));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));
    for (int i = 10; i < 48; ++i)
        EXPECT_TRUE(SLOTPLAN1::RetrieveEvents[i].isEmpty());
    form->close();
    form.reset();

    // No time-zone table: reported, the offset stays, the rows are built.
    SLOTPLAN1::Reset();
    QFile::remove(home.path(QStringLiteral("data/timezone.dat")));
    home.writeFile(QStringLiteral("data/scheddd.dat"), ScheduleBytes(QStringLiteral("EST"), 30));
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.asked().size(), 3);
    EXPECT_TRUE(boxes.lastPrompt().contains(QStringLiteral("timezone.dat")));
    EXPECT_EQ(SLOTPLAN1::RowCount, 48);
    EXPECT_EQ(SLOTPLAN1::LocalTimes[0], QStringLiteral("12:00 AM"));
}

// The data files in another letter case are read, and the save replaces
// the schedule file under its own name.
TEST_F(SlotFormTest, DataFilesInAnyLetterCase)
{
    QFile::remove(home.path(QStringLiteral("data/scheddd.dat")));
    QFile::remove(home.path(QStringLiteral("data/timezone.dat")));
    home.writeFile(QStringLiteral("data/TimeZone.Dat"), kZones);
    const QString path = home.writeFile(QStringLiteral("data/SCHEDDD.DAT"),
                                        ScheduleBytes(QStringLiteral("EET"), 30, {{"03:00", "Data: "}}));
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_EQ(SLOTPLAN1::TZOffsetHours, 2);
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[rowOf(QStringLiteral("03:00"))], QStringLiteral("Data: "));
    SLOTPLAN1::RetrieveEvents[rowOf(QStringLiteral("04:00"))] = QStringLiteral("Sat Photo: ");
    trigger("saveit");
    EXPECT_EQ(QDir(home.path(QStringLiteral("data"))).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("SCHEDDD.DAT"), QStringLiteral("TimeZone.Dat")}));
    EXPECT_TRUE(readAll(path).contains("\"04:00\",\"Sat Photo: \"\r\n"));
}

TEST_F(SlotFormTest, FailedSaveSaysSoAndKeepsTheWindowAndEdits)
{
    ASSERT_TRUE(start());
    SLOTPLAN1::RetrieveEvents[6] = QStringLiteral("Data: ");
    // The schedule file's place is taken by a folder: the save cannot succeed.
    ASSERT_TRUE(QFile::remove(home.path(QStringLiteral("data/scheddd.dat"))));
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("data/scheddd.dat"))));
    trigger("saveit");
    EXPECT_TRUE(form->SaveFailed());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().startsWith(QStringLiteral("The schedule could not be saved")));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[6], QStringLiteral("Data: "));
    // Only the folder is there: no temporary file left behind.
    EXPECT_EQ(QDir(home.path(QStringLiteral("data"))).entryList(QDir::Files), QStringList{"timezone.dat"});
}

TEST_F(SlotFormTest, SaveCutShortLeavesTheOldFile)
{
    const QByteArray before = readAll(home.path(QStringLiteral("data/scheddd.dat")));
    ASSERT_TRUE(start());
    trigger("min5");  // a file of several kilobytes
    SLOTPLAN1::RetrieveEvents[40] = QStringLiteral("Data: ");
    // A file-size limit makes the write fail part way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    trigger("saveit");
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(form->SaveFailed());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(readAll(home.path(QStringLiteral("data/scheddd.dat"))), before);
    EXPECT_EQ(QDir(home.path(QStringLiteral("data"))).entryList(QDir::Files),
              (QStringList{"scheddd.dat", "timezone.dat"}));
    EXPECT_EQ(SLOTPLAN1::RetrieveEvents[40], QStringLiteral("Data: "));
    // Saving again once the disk takes it works.
    trigger("saveit");
    EXPECT_FALSE(form->SaveFailed());
    EXPECT_EQ(readAll(home.path(QStringLiteral("data/scheddd.dat"))).count("\r\n"), 289);
}

TEST_F(SlotFormTest, CellSupplyErrorIsReportedOnceAfterPainting)
{
    ASSERT_TRUE(start());
    QString v = QStringLiteral("x");
    EXPECT_FALSE(form->model()->ClassicRead(QStringLiteral("290"), 1, &v));
    EXPECT_FALSE(form->model()->ClassicRead(QStringLiteral("-1"), 3, &v));
    EXPECT_TRUE(boxes.asked().isEmpty());  // never inside the grid's request
    DoEvents::Yield();
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.lastPrompt(), QStringLiteral("Subscript out of range occurred in slotplan/slotlist/classicread."));
    EXPECT_EQ(boxes.asked().last().title, QStringLiteral("System Error"));
    EXPECT_EQ(boxes.asked().last().style, MsgBox::RetryCancel | MsgBox::Critical);
    // Column 0 has no value; the others come from the rows.
    EXPECT_FALSE(form->model()->ClassicRead(QStringLiteral("6"), 0, &v));
    ASSERT_TRUE(form->model()->ClassicRead(QStringLiteral("6"), 1, &v));
    EXPECT_EQ(v, QStringLiteral("03:00 GMT"));
}

TEST_F(SlotFormTest, RelativeBookmarks)
{
    ASSERT_TRUE(start());
    SlotModel* m = form->model();
    EXPECT_EQ(m->RowFromBookmark(QVariant(), 1), 0);
    EXPECT_EQ(m->RowFromBookmark(QVariant(), -1), 47);
    EXPECT_EQ(m->RowFromBookmark(QVariant(), 0), -9999);
    EXPECT_TRUE(m->RelativeBookmark(QVariant(), 0).isNull());
    EXPECT_EQ(m->RelativeBookmark(QStringLiteral("46"), 1).toString(), QStringLiteral("47"));
    EXPECT_TRUE(m->RelativeBookmark(QStringLiteral("47"), 1).isNull());
    QVariant bm;
    int pos = -1;
    m->UnboundGetRelativeBookmark(QVariant(), -1, &bm, &pos);
    EXPECT_EQ(bm.toString(), QStringLiteral("47"));
    EXPECT_EQ(pos, 47);
}

TEST_F(SlotFormTest, HelpMenuShowsTopic5580)
{
    const QString out = home.path(QStringLiteral("help-args.txt"));
    const QString script = home.writeFile(QStringLiteral("viewer.sh"),
                                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\"; mv \"$0.tmp\" \"" +
                                              out.toLocal8Bit() + "\"; exec sleep 30\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("STORMEYE_HELP_VIEWER", script.toLocal8Bit());
    ASSERT_TRUE(start());
    trigger("HelpMenu");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(out) && t.elapsed() < 5000)
        DoEvents::Wait(20);
    qunsetenv("STORMEYE_HELP_VIEWER");
    EXPECT_EQ(QString::fromLocal8Bit(readAll(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{home.home() + QStringLiteral("seo.HLP"), QStringLiteral("5580")}));
    EXPECT_TRUE(ContextIDs::ViewerRunning());
    form->close();  // ends the viewer
    EXPECT_FALSE(ContextIDs::ViewerRunning());
}

TEST(SlotplanCenterForm, CentresInWholeTwipsInOneMove)
{
    QWidget w;
    w.resize(301, 201);
    SLOTPLAN1::CenterForm(&w);
    const QRect s = w.screen()->geometry();
    EXPECT_EQ(w.x(), s.x() + (s.width() - 301) * 15 / 2 / 15);
    EXPECT_EQ(w.y(), s.y() + (s.height() - 201) * 15 / 2 / 15);
}

}  // namespace

namespace {

TEST_F(SlotFormTest, ControlsCarryTheirNamesAndTexts)
{
    ASSERT_TRUE(start());
    for (const char* n : {"slotlist", "Label1", "LayoutPanel1", "LayoutPanel2", "LayoutPanel3", "LayoutPanel4",
                          "kindframe_0", "kindframe_2", "KindPict_0", "KindPict_2", "TrashCan", "option3d1",
                          "option3d2", "option3d3", "option3d4", "DragArrow", "MoveIcon", "SaveIcon", "NoDrag",
                          "TrashOpened", "TrashClosed", "ste", "autobuild"})
        EXPECT_NE(child<QWidget>(n), nullptr) << n;
    struct Item { const char* name; const char* text; };
    const Item items[] = {
        {"ExitMenuOption", "E&xit"}, {"saveit", "Sa&ve/Exit"}, {"stz", "&Set time zone"}, {"h1", "1 &hour"},
        {"min30", "&30 minutes"}, {"min15", "&15 minutes"}, {"min5", "&5 minutes"},
        {"twoo", "for Tropical Weather Outlooks only"}, {"fca", "for &full advisories"},
        {"ffa3h", "for full and &3 hourly"}, {"ffa2", "for full and &2 hourly"}, {"HelpMenu", "&Help"},
    };
    for (const Item& i : items) {
        auto* a = child<QAction>(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromLatin1(i.text));
    }
    EXPECT_EQ(child<QLabel>("Label1")->text(),
              QStringLiteral("To add an event click and drag the appropriate icon to the scheduled time.  To remove an "
                             "event, drag it to the trash can."));
    EXPECT_EQ(form->kindframe(0)->property("Tag").toString(), QStringLiteral("Data"));
    EXPECT_EQ(form->kindframe(2)->property("Tag").toString(), QStringLiteral("Sat Photo"));
    EXPECT_FALSE(child<QWidget>("NoDrag")->isVisible());
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << form->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, (QStringList{"", "Time (GMT)", "Time (local)", "Retrieve", "Schedule"}));
    EXPECT_EQ(form->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(form->model()->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xFF, 0x80));
    EXPECT_EQ(form->model()->index(0, 4).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));

    tzform dialog({}, form.get());
    for (const char* n : {"LayoutPanel1", "timecombo", "Label1"})
        EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(n)), nullptr) << n;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("Select the time zone that your computer clock is using.  This is usually the local time. "));
    EXPECT_EQ(dialog.findChild<QAction*>(QStringLiteral("ex2"))->text(), QStringLiteral("&Exit"));
    EXPECT_EQ(dialog.findChild<QAction*>(QStringLiteral("hlp"))->text(), QStringLiteral("&Help"));
}

}  // namespace

namespace {

TEST_F(SlotFormTest, KeysBringTheCurrentCellIntoSight)
{
    ASSERT_TRUE(start());
    QTableView* g = grid();
    g->setFocus();
    g->setCurrentIndex(form->model()->index(0, 3));
    const auto key = [g](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(g, &press);
    };
    const auto inSight = [g] {
        return g->viewport()->rect().contains(g->visualRect(g->currentIndex()).center());
    };
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_PageDown);
        EXPECT_TRUE(inSight()) << "after Page Down " << i + 1 << ", row " << g->currentIndex().row();
    }
    while (g->currentIndex().row() < SLOTPLAN1::RowCount - 1)
        key(Qt::Key_Down);
    EXPECT_TRUE(inSight());
    EXPECT_GT(g->verticalScrollBar()->value(), 0);
}

TEST_F(SlotFormTest, AreaBelowTheLastRowIsGrey)
{
    // A day of 24 hourly rows leaves room below them in a tall window.
    home.writeFile(QStringLiteral("data/scheddd.dat"), ScheduleBytes(QStringLiteral("EST"), 60));
    ASSERT_TRUE(start());
    form->resize(800, 1100);
    DoEvents::Yield();
    const QImage shot = viewport()->grab().toImage();
    const int lastBottom = grid()->visualRect(form->model()->index(SLOTPLAN1::RowCount - 1, 3)).bottom();
    ASSERT_LT(lastBottom + 10, shot.height());
    EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() - 5) & 0xFFFFFF, 0xC0C0C0u);
}

}  // namespace
